/*
 * Copies a device id's backend field into a string, with one template serving both unit widths.
 */
#include "device_id.h"

#include <cstddef>
#include <type_traits>

namespace DISTRHO {

namespace {

template <typename Unit, size_t N>
std::string narrow(const Unit (&field)[N])
{
    std::string bytes;
    for (const Unit unit : field) {
        // A signed char of -61 becomes 195 here, which the range check refuses.
        const unsigned value = static_cast<std::make_unsigned_t<Unit>>(unit);
        if (value == 0)
            break;
        if (value > 127)
            return {};
        bytes.push_back(char(value));
    }
    return bytes;
}

}  // namespace

std::string narrowWideId(const ma_device_id& id)
{
    // The id is a union, so this member holds only for WASAPI ids.
    return narrow(id.wasapi);
}

std::string narrowByteId(const ma_device_id& id)
{
    return narrow(id.pulse);
}

}  // namespace DISTRHO
