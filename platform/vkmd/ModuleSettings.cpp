/*
 * Stores a slot section's keys with the line each came from and parses them only when a typed
 * getter asks, so a bad value is reported with its file and line where it is used. Every lookup
 * through find() records the key, which is how unreadKeys() finds keys no module asked for; has()
 * and keys() do not count as reads. Getters leave out untouched and set error when a present value
 * does not parse or is out of range.
 */
#include "platform/vkmd/ModuleSettings.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace vkmd {

namespace {
bool parseInt(const std::string &text, int64_t &out)
{
    if (text.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    // Base 0 takes decimal, 0x hexadecimal and, as strtoll does, a leading 0 as octal, so "010" is
    // 8; "12abc" fails on the trailing text, and values outside long long fail through errno.
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0')
        return false;
    out = v;
    return true;
}

bool parseDouble(const std::string &text, double &out)
{
    if (text.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod accepts "inf" and "nan", but the finiteness check refuses them here.
    if (errno != 0 || end == text.c_str() || *end != '\0' || !std::isfinite(v))
        return false;
    out = v;
    return true;
}
} // namespace

ModuleSettings::ModuleSettings(std::string crateSerial, int slot, uint16_t moduleId,
                               std::string origin)
    : m_crateSerial(std::move(crateSerial))
    , m_slot(slot)
    , m_moduleId(moduleId)
    , m_origin(std::move(origin))
{}

void ModuleSettings::set(const std::string &key, const std::string &value, int line)
{
    m_values[key] = Value{value, line};
}

const ModuleSettings::Value *ModuleSettings::find(const std::string &key) const
{
    // Absent keys are recorded too, so asking for a key counts as reading it whether or not it was
    // set.
    m_read.insert(key);
    const auto it = m_values.find(key);
    return it == m_values.end() ? nullptr : &it->second;
}

bool ModuleSettings::has(const std::string &key) const
{
    return m_values.count(key) != 0;
}

std::string ModuleSettings::text(const std::string &key, const std::string &def) const
{
    const Value *v = find(key);
    return v ? v->text : def;
}

bool ModuleSettings::getInt(const std::string &key, int64_t def, int64_t min, int64_t max,
                            int64_t &out, std::string &error) const
{
    const Value *v = find(key);
    // The default is returned as given, without the min..max check.
    if (!v) {
        out = def;
        return true;
    }
    int64_t parsed = 0;
    if (!parseInt(v->text, parsed) || parsed < min || parsed > max) {
        error = where(key) + ": \"" + key + "\" must be an integer from " + std::to_string(min)
                + " to " + std::to_string(max) + ", not \"" + v->text + "\"";
        return false;
    }
    out = parsed;
    return true;
}

bool ModuleSettings::getDouble(const std::string &key, double def, double min, double max,
                               double &out, std::string &error) const
{
    const Value *v = find(key);
    if (!v) {
        out = def;
        return true;
    }
    double parsed = 0;
    if (!parseDouble(v->text, parsed) || parsed < min || parsed > max) {
        error = where(key) + ": \"" + key + "\" must be a number from " + std::to_string(min)
                + " to " + std::to_string(max) + ", not \"" + v->text + "\"";
        return false;
    }
    out = parsed;
    return true;
}

bool ModuleSettings::getDoubleList(const std::string &key, const std::vector<double> &def,
                                   size_t count, std::vector<double> &out, std::string &error) const
{
    const Value *v = find(key);
    if (!v) {
        out = def;
        return true;
    }
    std::vector<double> parsed;
    std::string item;
    bool ok = true;
    auto flush = [&]() {
        if (item.empty())
            return;
        double d = 0;
        // A bad item clears ok but the loop goes on, so the error quotes the whole text; empty
        // items between separators are skipped, e.g. "1,, 2\t3" gives {1, 2, 3}.
        if (!parseDouble(item, d))
            ok = false;
        parsed.push_back(d);
        item.clear();
    };
    for (char c : v->text) {
        if (c == ',' || c == ' ' || c == '\t')
            flush();
        else
            item += c;
    }
    flush();
    // An empty value gives an empty list, which passes only when count is 0.
    if (!ok || (count != 0 && parsed.size() != count)) {
        error = where(key) + ": \"" + key + "\" must be a list of "
                + (count ? std::to_string(count) + " numbers" : std::string("numbers")) + ", not \""
                + v->text + "\"";
        return false;
    }
    out = std::move(parsed);
    return true;
}

bool ModuleSettings::getBool(const std::string &key, bool def, bool &out, std::string &error) const
{
    const Value *v = find(key);
    if (!v) {
        out = def;
        return true;
    }
    const std::string &t = v->text;
    // Matching is exact and case-sensitive, so "True" or "YES" is an error.
    if (t == "1" || t == "true" || t == "yes" || t == "on") {
        out = true;
        return true;
    }
    if (t == "0" || t == "false" || t == "no" || t == "off") {
        out = false;
        return true;
    }
    error = where(key) + ": \"" + key + "\" must be true or false, not \"" + t + "\"";
    return false;
}

std::vector<std::string> ModuleSettings::keys() const
{
    std::vector<std::string> result;
    for (const auto &kv : m_values)
        result.push_back(kv.first);
    return result;
}

std::vector<std::string> ModuleSettings::unreadKeys() const
{
    std::vector<std::string> result;
    for (const auto &kv : m_values) {
        if (!m_read.count(kv.first))
            result.push_back(kv.first);
    }
    return result;
}

std::string ModuleSettings::where(const std::string &key) const
{
    const auto it = m_values.find(key);
    if (it == m_values.end() || it->second.line == 0)
        return m_origin;
    return m_origin + ":" + std::to_string(it->second.line);
}

} // namespace vkmd
