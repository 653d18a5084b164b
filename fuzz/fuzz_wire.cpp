// The wire format every peer of vkmd and every server of the crate API reaches: frames cut from
// a byte stream, and the records and fields read from their payloads (WireFuzzInput.h).

#include "fuzz/WireFuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    wirefuzz::feed(data, size);
    return 0;
}
