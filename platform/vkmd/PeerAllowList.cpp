/*
 * Parses the allow list into network/mask pairs in host byte order, tests client addresses against
 * them, and formats them back as CIDR text. An empty list lets any address through.
 */
#include "platform/vkmd/PeerAllowList.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace vkmd {

namespace {
std::string addrText(uint32_t addr)
{
    in_addr a{};
    // Ranges are kept in host order, so the address goes back to network order before formatting.
    a.s_addr = htonl(addr);
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}
} // namespace

bool PeerAllowList::parse(const std::string &text, PeerAllowList &out, std::string &error)
{
    PeerAllowList list;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = text.find_first_not_of(", \t", pos);
        if (start == std::string::npos)
            break;
        size_t end = text.find_first_of(", \t", start);
        if (end == std::string::npos)
            end = text.size();
        pos = end;
        const std::string item = text.substr(start, end - start);
        const size_t slash = item.find('/');
        const std::string addrPart = item.substr(0, slash);
        in_addr a{};
        int bits = 32;
        bool ok = ::inet_pton(AF_INET, addrPart.c_str(), &a) == 1;
        if (ok && slash != std::string::npos) {
            const std::string bitsPart = item.substr(slash + 1);
            ok = !bitsPart.empty() && bitsPart.size() <= 2
                 && bitsPart.find_first_not_of("0123456789") == std::string::npos;
            // At most two digits, so stoi cannot overflow; "/33" passes this step and is refused
            // by the next check.
            bits = ok ? std::stoi(bitsPart) : 0;
            ok = ok && bits <= 32;
        }
        if (!ok) {
            error = "\"" + item + "\" is not an IPv4 network (such as 192.168.1.0/24)";
            return false;
        }
        Range r;
        // Shifting a 32-bit value by 32 is undefined, so /0 is its own case; /24 gives mask
        // 0xFFFFFF00.
        r.mask = bits == 0 ? 0 : ~uint32_t(0) << (32 - bits);
        r.net = ntohl(a.s_addr) & r.mask;
        list.m_ranges.push_back(r);
    }
    // out is written only once every item has parsed, so a failed parse leaves it as it was.
    out = list;
    return true;
}

bool PeerAllowList::allows(uint32_t addr) const
{
    if (m_ranges.empty())
        return true;
    for (const Range &r : m_ranges) {
        if ((addr & r.mask) == r.net)
            return true;
    }
    return false;
}

std::string PeerAllowList::text() const
{
    if (m_ranges.empty())
        return "everyone";
    std::string s;
    for (const Range &r : m_ranges) {
        int bits = 0;
        // Counts the mask's leading one bits, turning 0xFFFFFF00 back into 24.
        for (uint32_t m = r.mask; m & 0x80000000u; m <<= 1)
            ++bits;
        s += (s.empty() ? "" : ", ") + addrText(r.net) + "/" + std::to_string(bits);
    }
    return s;
}

} // namespace vkmd
