#include "kvaro/core/Device.h"
