/*
 * Defines the two class identifiers the host sees, with helpers that compare identifiers and fill
 * fixed-size text fields. Word 2 of both starts at zero; setClassIdUniqueWord fills it and has to
 * run before a host reads either one.
 */
#include "vst3_common.hpp"

#include <cstring>

#include "DistrhoPlugin.hpp"

namespace DISTRHO {

namespace {

constexpr Steinberg::int8 byteOf(uint32_t word, int index)
{
    // Shifting gives the same byte order on any CPU: 0x01020304 yields 04, 03, 02, 01 for index 0
    // to 3.
    return static_cast<Steinberg::int8>((word >> (8 * index)) & 0xFF);
}

void storeWord(Steinberg::TUID id, int word, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        id[word * 4 + i] = byteOf(value, i);
}

}  // namespace

#define KIT_ID_WORD(word) byteOf(word, 0), byteOf(word, 1), byteOf(word, 2), byteOf(word, 3)

Steinberg::TUID pluginClassId = {KIT_ID_WORD(fourCharCode("DPF ")), KIT_ID_WORD(fourCharCode("clas")), KIT_ID_WORD(0),
                                 KIT_ID_WORD(kPluginBrandId)};
Steinberg::TUID controllerClassId = {KIT_ID_WORD(fourCharCode("DPF ")), KIT_ID_WORD(fourCharCode("ctrl")),
                                     KIT_ID_WORD(0), KIT_ID_WORD(kPluginBrandId)};

void setClassIdUniqueWord(uint32_t uniqueId)
{
    storeWord(pluginClassId, 2, uniqueId);
    storeWord(controllerClassId, 2, uniqueId);
}

bool sameId(const Steinberg::TUID a, const Steinberg::TUID b)
{
    return std::memcmp(a, b, sizeof(Steinberg::TUID)) == 0;
}

void copyText(Steinberg::char8* field, const char* text, size_t fieldSize)
{
    size_t i = 0;
    // The last unit is reserved for the terminator, so "abcdef" in a field of 4 becomes "abc". The
    // field size must be at least 1.
    for (; i + 1 < fieldSize && text[i] != '\0'; ++i)
        field[i] = text[i];
    field[i] = '\0';
}

void copyText16(Steinberg::char16* field, const char* text, size_t fieldSize)
{
    size_t i = 0;
    for (; i + 1 < fieldSize && text[i] != '\0'; ++i)
        field[i] = static_cast<Steinberg::char16>(static_cast<uint8_t>(text[i]));
    field[i] = 0;
}

}  // namespace DISTRHO
