#include "kvaro/out/DevOutAsyncDigSwMask.h"

namespace Kvaro {

DevOutAsyncDigSwMask::DevOutAsyncDigSwMask(unsigned initState)
    : m_state(initState)
{}

void DevOutAsyncDigSwMask::protOutAsyncDig(unsigned value, unsigned keepMask, Error &err)
{
    // Example: state 1010, value 0101, keepMask 0011 gives (0011 & 1010) | (0101 & 1100) = 0010 |
    // 0100 = 0110.
    m_state = (keepMask & m_state) | (value & ~keepMask);
    protOutAsyncDigAllLines(m_state, err);
}

} // namespace Kvaro
