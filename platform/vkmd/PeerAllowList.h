#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vkmd {

// The client networks a server takes connections from (the [server] key allow): IPv4 ranges in
// CIDR form ("127.0.0.1/32", "10.0.0.0/8"; an address alone is one address). Empty: everyone.
// Thread rule: read-only after parse; any thread.
class PeerAllowList
{
public:
    // A list separated by commas or spaces; false with error naming the first bad range.
    static bool parse(const std::string &text, PeerAllowList &out, std::string &error);

    bool everyone() const { return m_ranges.empty(); }
    // addr: IPv4 in host order.
    bool allows(uint32_t addr) const;
    // "10.0.0.0/8, 127.0.0.1/32", or "everyone".
    std::string text() const;

private:
    struct Range
    {
        uint32_t net = 0;
        uint32_t mask = 0;
    };
    std::vector<Range> m_ranges;
};

} // namespace vkmd
