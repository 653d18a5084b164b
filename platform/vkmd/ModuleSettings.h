#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vkmd {

// The keys of one slot section of the server configuration ("[slot SERIAL N]"), as the module
// simulation reads them. Every getter returns false with a message naming the file and line when
// a present value is malformed or out of range; a missing key gives the default. Keys never read
// are reported by the server as warnings (typos). Values are ASCII text.
class ModuleSettings
{
public:
    ModuleSettings() = default;
    ModuleSettings(std::string crateSerial, int slot, uint16_t moduleId, std::string origin);

    // Adds a key (later values of the same key replace earlier ones). line 0 = built in.
    void set(const std::string &key, const std::string &value, int line = 0);
    void setModuleId(uint16_t moduleId) { m_moduleId = moduleId; }

    const std::string &crateSerial() const { return m_crateSerial; }
    int slot() const { return m_slot; }
    uint16_t moduleId() const { return m_moduleId; }

    bool has(const std::string &key) const;
    std::string text(const std::string &key, const std::string &def) const;
    // Decimal or 0x hexadecimal integer within min..max.
    bool getInt(const std::string &key, int64_t def, int64_t min, int64_t max, int64_t &out,
                std::string &error) const;
    bool getDouble(const std::string &key, double def, double min, double max, double &out,
                   std::string &error) const;
    // Numbers separated by commas and/or spaces; count 0 = any count, else exactly count values.
    bool getDoubleList(const std::string &key, const std::vector<double> &def, size_t count,
                       std::vector<double> &out, std::string &error) const;
    // "1/0", "true/false", "yes/no", "on/off".
    bool getBool(const std::string &key, bool def, bool &out, std::string &error) const;

    std::vector<std::string> keys() const;
    std::vector<std::string> unreadKeys() const;
    // "FILE:LINE" (or "built-in configuration") of a key, for messages.
    std::string where(const std::string &key) const;

private:
    struct Value
    {
        std::string text;
        int line = 0;
    };
    const Value *find(const std::string &key) const;

    std::string m_crateSerial;
    int m_slot = 0;
    uint16_t m_moduleId = 0;
    std::string m_origin;
    std::map<std::string, Value> m_values;
    mutable std::set<std::string> m_read; // keys a getter asked for; only for unreadKeys()
};

} // namespace vkmd
