/*
 * Fills a Vkm58Identity from a slot's settings, checking each value and stopping at the first bad
 * one with a message located by ModuleSettings::where. Defaults chain on earlier values. The
 * hardware error defaults to the calibration just read, and output corner frequencies default to
 * afc_f0 divided by each channel's K, so afc_k must be read before output_corner_hz. The digital
 * input sources are parsed last, by Vkm58DigitalInput::parse.
 */
#include "platform/vkmd/Vkm58Identity.h"

#include "platform/vkmd/ModuleSettings.h"

#include <cctype>
#include <cstdlib>
#include <vector>

namespace vkmd {

namespace {

// Default calibration: small, different errors per channel, so that an output is right only
// when the calibration has been applied.
std::vector<double> defaultCalibration()
{
    // Four values per channel, flattened in channel order as readTable expects; e.g. channel 0:
    // offset 0.0015, scale 0.99895, offset 0.0002, scale 1.0007.
    std::vector<double> v;
    for (int ch = 0; ch < Vkm58Identity::Channels; ++ch) {
        v.push_back(0.0015 - 0.0004 * ch);      // offset 1:1, V
        v.push_back(1.0 + 0.0003 * (ch - 3.5)); // scale 1:1
        v.push_back(0.0002 - 0.00005 * ch);     // offset 1:10, V
        v.push_back(1.0 - 0.0002 * (ch - 3.5)); // scale 1:10
    }
    return v;
}

bool readTable(const ModuleSettings &s, const std::string &key, const std::vector<double> &def,
               std::array<std::array<float, 4>, Vkm58Identity::Channels> &out, std::string &error)
{
    std::vector<double> v;
    if (!s.getDoubleList(key, def, def.size(), v, error))
        return false;
    // Index i lands in channel i / 4, column i % 4; odd indices are scales and even ones offsets.
    // The negated comparisons reject NaN as well as out-of-range values.
    for (size_t i = 0; i < v.size(); ++i) {
        if ((i % 2 == 1) && !(v[i] > 0.5 && v[i] < 2.0)) {
            error = s.where(key) + ": \"" + key
                    + "\": every scale (2nd and 4th value of a "
                      "channel) must be between 0.5 and 2";
            return false;
        }
        if ((i % 2 == 0) && !(v[i] > -1.0 && v[i] < 1.0)) {
            error = s.where(key) + ": \"" + key + "\": every offset must be below 1 V";
            return false;
        }
        out[i / 4][i % 4] = float(v[i]);
    }
    return true;
}

} // namespace

bool Vkm58Identity::read(const ModuleSettings &s, std::string &error)
{
    int64_t v = 0;
    // The modification ranges 1..3 with default 1; a modification-3 module defaults to 0 DAC
    // channels and may not set more.
    if (!s.getInt("modification", 1, 1, 3, v, error))
        return false;
    modification = int(v);
    if (!s.getInt("channels", modification == 3 ? 0 : 8, 0, Channels, v, error))
        return false;
    dacChannels = int(v);
    if (modification == 3 && dacChannels != 0) {
        error = s.where("channels") + ": a modification-3 VKM58 has no DAC channels";
        return false;
    }
    if (!s.getInt("fpga_version", 23, 0, 65535, v, error))
        return false;
    fpgaVersion = int(v);
    if (!s.getInt("pld_version", 5, 0, 255, v, error))
        return false;
    pldVersion = int(v);

    // The default serial is "58", the slot as two digits, then the crate serial, cut to 15
    // characters; e.g. slot 3 in crate ABC gives "5803ABC".
    std::string def
        = "58" + std::string(s.slot() < 10 ? "0" : "") + std::to_string(s.slot()) + s.crateSerial();
    serial = s.text("serial", def.substr(0, 15));
    if (serial.empty() || serial.size() > 15) {
        error = s.where("serial") + ": \"serial\" must have 1 to 15 characters";
        return false;
    }
    for (char c : serial) {
        // isprint gets an unsigned char so that bytes above 127 never reach it as negative values;
        // the 0x80 test rejects such bytes in any locale.
        if (!std::isprint(static_cast<unsigned char>(c)) || (c & 0x80)) {
            error = s.where("serial") + ": \"serial\" must be printable ASCII";
            return false;
        }
    }

    const std::vector<double> cal = defaultCalibration();
    if (!readTable(s, "calibration", cal, calibration, error))
        return false;
    // The hardware error defaults to the calibration as read, after float rounding, so a module is
    // accurate unless hardware_error is set.
    std::vector<double> calRead;
    for (const auto &ch : calibration) {
        for (float f : ch)
            calRead.push_back(f);
    }
    if (!readTable(s, "hardware_error", calRead, hardware, error))
        return false;

    if (!s.getDouble("afc_fd0", 192000.0, 1.0, 1e7, afcFd0, error)
        || !s.getDouble("afc_f0", 10000.0, 1.0, 1e7, afcF0, error))
        return false;
    std::vector<double> kDef;
    for (int ch = 0; ch < Channels; ++ch)
        kDef.push_back(0.16 + 0.004 * ch);
    std::vector<double> k;
    if (!s.getDoubleList("afc_k", kDef, Channels, k, error))
        return false;
    for (int ch = 0; ch < Channels; ++ch) {
        // K must lie in (0, 100]; it divides afc_f0 for the corner default below, so zero is
        // excluded.
        if (!(k[size_t(ch)] > 0.0) || k[size_t(ch)] > 100.0) {
            error = s.where("afc_k") + ": every K must be above 0 and at most 100";
            return false;
        }
        afcK[size_t(ch)] = k[size_t(ch)];
    }
    std::vector<double> cornerDef;
    for (int ch = 0; ch < Channels; ++ch)
        cornerDef.push_back(afcF0 / afcK[size_t(ch)]);
    std::vector<double> corner;
    if (!s.getDoubleList("output_corner_hz", cornerDef, Channels, corner, error))
        return false;
    for (int ch = 0; ch < Channels; ++ch) {
        // Only a lower bound is enforced; e.g. afc_f0 10000 and K 0.16 give a default corner of
        // 62500 Hz.
        if (!(corner[size_t(ch)] >= 1000.0)) {
            error = s.where("output_corner_hz")
                    + ": every corner frequency must be at least "
                      "1000 Hz";
            return false;
        }
        cornerHz[size_t(ch)] = corner[size_t(ch)];
    }

    const std::string master = s.text("master_start", "mark");
    // A modification-3 module has 16 digital output lines and the others have 8, which bounds
    // "line N".
    const int lines = modification == 3 ? 16 : 8;
    if (master == "mark") {
        masterStart = MasterStart::Mark;
    } else if (master == "off") {
        masterStart = MasterStart::Off;
    } else {
        char *end = nullptr;
        const bool isLine = master.compare(0, 5, "line ") == 0;
        // strtol parses after the five-character prefix: trailing text fails the *end test, and no
        // digits give 0, which fails the range check.
        const long line = isLine ? std::strtol(master.c_str() + 5, &end, 10) : 0;
        if (!isLine || !end || *end != '\0' || line < 1 || line > lines) {
            error = s.where("master_start")
                    + ": \"master_start\" must be \"mark\", \"off\" or "
                      "\"line N\" with a digital output line 1.."
                    + std::to_string(lines);
            return false;
        }
        masterStart = MasterStart::Line;
        masterStartLine = int(line);
    }

    for (int i = 0; i < 2; ++i) {
        const std::string key = i == 0 ? "di1" : "di2";
        std::string why;
        // Each DI defaults to constant low; a parse message gets the location and key in front of
        // it.
        if (!din[i].parse(s.text(key, "0"), why)) {
            error = s.where(key) + ": \"" + key + "\": " + why;
            return false;
        }
    }
    return true;
}

} // namespace vkmd
