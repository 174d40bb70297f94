/*
 * Checks the field decoder against stored byte images. Each test builds a column description and
 * an exactly sized copy of a field's bytes, decodes it in Preview, Repair or Exact mode, and
 * compares the text, the damage flags and the INSERT literal with known results. Small helpers
 * build columns, blank-padded CHAR and length-prefixed VARCHAR images, little-endian words and
 * clock values in ten-thousandths of a second. Several tests sweep whole ranges to check round
 * trips and agreement between forms: every day of the years 1 to 9999, every second of a day, and
 * thousands of random values. The last two tests read sample database files when they are present,
 * walk their pages for one table's records, expand those records and compare their columns with a
 * truth file or a fixed list. Tests that decode text call ods::SetCodePage first, because the
 * decoded text depends on the code page set last.
 */
#include "extract/valuedecoder.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ods/recordformat.h"
#include "ods/recordimage.h"
#include "ods/textcodec.h"

namespace ravelin::extract {
namespace {

using catalogue::COLUMN;
namespace tc = catalogue;

// Relation id that Options passes to every decode. In the blob tests, an id whose first byte is
// 0x8C (140) counts as this table's blob, and one whose first byte is 0x8D (141) counts as another
// table's.
constexpr std::uint32_t kTableRelation = 140;

// Builds a scalar column with a placeholder name. Every other COLUMN field, such as dimensions and
// characterSet, keeps its default, and tests that need one of them set it on the returned copy.
COLUMN Column(std::uint8_t type, std::uint16_t length, std::uint16_t scale = 0)
{
    COLUMN column;
    column.name = "C";
    column.typeCode = type;
    column.length = length;
    column.scale = scale;
    return column;
}

// Exactly sized heap copies, so that a read past the field's end is caught by
// the address sanitizer.
std::vector<std::byte> Bytes(const std::vector<std::uint8_t>& values)
{
    std::vector<std::byte> bytes(values.size());
    std::transform(values.begin(), values.end(), bytes.begin(), [](std::uint8_t v) { return std::byte{v}; });
    return bytes;
}

std::vector<std::uint8_t> Text(std::string_view text, std::size_t padTo = 0, char pad = ' ')
{
    // Copies the text and, only when it is shorter than padTo, fills it up with pad. A text
    // already at or past padTo is left as it is, so Text("XYZ") has no padding. Example:
    // Text("AB", 10) gives 'A', 'B' and eight blanks, which is the way a CHAR(10) holds it.
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    if (bytes.size() < padTo)
        bytes.resize(padTo, static_cast<std::uint8_t>(pad));
    return bytes;
}

// A VARCHAR field: the 2-byte length, the text, and zeros up to the declared length.
std::vector<std::uint8_t> Varying(std::string_view text, std::uint16_t declared)
{
    // The buffer holds the 2-byte length word plus the larger of the declared length and the text.
    // A text longer than its declaration therefore still fits, and its length word exceeds the
    // declared length. Example: Varying("ab", 4) gives {2, 0, 'a', 'b', 0, 0}.
    std::vector<std::uint8_t> bytes(std::max<std::size_t>(declared, text.size()) + 2, 0);
    // The length is stored low byte first. Only texts of 256 bytes or more set the second byte.
    bytes[0] = static_cast<std::uint8_t>(text.size() & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(text.size() >> 8);
    std::copy(text.begin(), text.end(), bytes.begin() + 2);
    return bytes;
}

DecodeOptions Options(OutputMode mode)
{
    // Only the mode and the relation id are set. blobPath and the other options keep
    // DecodeOptions' defaults, so the blob tests assign blobPath on the returned copy.
    DecodeOptions options;
    options.mode = mode;
    options.relationId = kTableRelation;
    return options;
}

// One stored field and both of its forms: the preview cell and the value the
// INSERT statement receives.
struct DecodeCase {
    const char* name;
    std::uint8_t type;
    std::uint16_t length;
    std::uint16_t scale;
    // The field's bytes as the record holds them; CheckCases copies them into an exactly sized
    // buffer before decoding.
    std::vector<std::uint8_t> stored;
    // Expected text of the Preview decode.
    std::string preview;
    // Expected result of InsertValueText on the Repair decode, including quotes, or the bare NULL.
    std::string literal;
};

void CheckCases(const std::vector<DecodeCase>& cases)
{
    // Each case decodes the same bytes twice, once per mode, because the two modes give different
    // texts for dates, times and blobs. Neither decode may set damaged.
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const COLUMN column = Column(c.type, c.length, c.scale);
        const std::vector<std::byte> field = Bytes(c.stored);
        const FieldValue preview = DecodeFieldValue(field, column, Options(OutputMode::Preview));
        EXPECT_FALSE(preview.damaged);
        EXPECT_EQ(preview.text, c.preview);
        const FieldValue repair = DecodeFieldValue(field, column, Options(OutputMode::Repair));
        EXPECT_FALSE(repair.damaged);
        // The Repair value goes through InsertValueText, so the check covers the final literal.
        // That includes the doubling of quotes and the NULL written for infinities and NaN.
        EXPECT_EQ(InsertValueText(c.type, repair), c.literal);
    }
}

TEST(ValueDecoder, NumericAndDecimalScaledIntegers)
{
    // These values are little-endian two's-complement integers divided by 10^scale. Example:
    // {0x39, 0x30, 0, 0} is 0x3039 = 12345, and scale 2 gives 123.45. A value below one has no
    // leading zero, so 5 becomes .05. An all-zero field prints 0, whereas FormatScaledInteger(0,
    // 3) gives .000.
    CheckCases({
        {"NUMERIC(9,2) 12345", tc::kTypeNumeric, 4, 2, {0x39, 0x30, 0x00, 0x00}, "123.45", "123.45"},
        {"NUMERIC(9,2) -12345", tc::kTypeNumeric, 4, 2, {0xC7, 0xCF, 0xFF, 0xFF}, "-123.45", "-123.45"},
        {"NUMERIC(9,2) 5", tc::kTypeNumeric, 4, 2, {0x05, 0x00, 0x00, 0x00}, ".05", ".05"},
        {"NUMERIC(9,2) -5", tc::kTypeNumeric, 4, 2, {0xFB, 0xFF, 0xFF, 0xFF}, "-.05", "-.05"},
        {"NUMERIC(9,2) 100", tc::kTypeNumeric, 4, 2, {0x64, 0x00, 0x00, 0x00}, "1.00", "1.00"},
        {"NUMERIC(4,1) on 16 bits", tc::kTypeNumeric, 2, 1, {0x39, 0x30}, "1234.5", "1234.5"},
        {"NUMERIC(4,1) 16-bit maximum", tc::kTypeNumeric, 2, 1, {0xFF, 0x7F}, "3276.7", "3276.7"},
        {"NUMERIC(4,1) 16-bit minimum", tc::kTypeNumeric, 2, 1, {0x00, 0x80}, "-3276.8", "-3276.8"},
        {"NUMERIC(4,0) -1", tc::kTypeNumeric, 2, 0, {0xFF, 0xFF}, "-1", "-1"},
        {"NUMERIC(18,4) all FF", tc::kTypeNumeric, 8, 4,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "-.0001", "-.0001"},
        {"NUMERIC(18,4) 64-bit minimum", tc::kTypeNumeric, 8, 4,
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, "-922337203685477.5808", "-922337203685477.5808"},
        {"NUMERIC(18,0) 64-bit maximum", tc::kTypeNumeric, 8, 0,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, "9223372036854775807", "9223372036854775807"},
        {"DECIMAL(10,2) salary 250000.00", tc::kTypeDecimal, 8, 2,
         {0x40, 0x78, 0x7D, 0x01, 0x00, 0x00, 0x00, 0x00}, "250000.00", "250000.00"},
        {"DECIMAL(9,3) -0.001", tc::kTypeDecimal, 4, 3, {0xFF, 0xFF, 0xFF, 0xFF}, "-.001", "-.001"},
        {"NUMERIC(9,3) all zero", tc::kTypeNumeric, 4, 3, {0, 0, 0, 0}, "0", "0"},
        {"DECIMAL(18,2) all zero", tc::kTypeDecimal, 8, 2, {0, 0, 0, 0, 0, 0, 0, 0}, "0", "0"},
    });
}

TEST(ValueDecoder, ScaledIntegerPadding)
{
    const struct {
        std::int64_t value;
        std::uint16_t scale;
        const char* text;
    } cases[] = {
        {0, 3, ".000"}, {0, 0, "0"}, {7, 1, ".7"}, {-7, 4, "-.0007"}, {12, 2, ".12"}, {123, 2, "1.23"},
        {-100, 2, "-1.00"}, {INT64_MIN, 0, "-9223372036854775808"}, {INT64_MIN, 19, "-.9223372036854775808"},
        {1, 20, ".00000000000000000001"},
    };
    // Calls FormatScaledInteger directly, with no column. The INT64_MIN cases show that the most
    // negative value keeps all 19 of its digits. Scale 20 shows that zeros are padded past the
    // longest int64: 1 at scale 20 becomes a point, nineteen zeros and the 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatScaledInteger(c.value, c.scale), c.text);
    }
}

TEST(ValueDecoder, NumericWiderThanEightBytesIsReportedAndStillWritten)
{
    // Ten bytes is wider than an 8-byte integer. The first eight bytes give 12345 at scale 2 and
    // the trailing 0x77 bytes leave the text unchanged. The field is flagged numericTooWide rather
    // than damaged, so a repair still writes its value.
    const COLUMN column = Column(tc::kTypeNumeric, 10, 2);
    const auto field = Bytes({0x39, 0x30, 0, 0, 0, 0, 0, 0, 0x77, 0x77});
    const FieldValue value = DecodeFieldValue(field, column, Options(OutputMode::Repair));
    EXPECT_TRUE(value.numericTooWide);
    EXPECT_FALSE(value.damaged);
    EXPECT_EQ(value.text, "123.45");
    // NumericProblemText gives the message text for each type: numeric for NUMERIC and decimal for
    // DECIMAL.
    EXPECT_EQ(NumericProblemText(tc::kTypeNumeric), "problem in numeric");
    EXPECT_EQ(NumericProblemText(tc::kTypeDecimal), "problem in decimal");
    // An all-zero field of that width has the zero text and raises nothing.
    const FieldValue zero = DecodeFieldValue(Bytes(std::vector<std::uint8_t>(10, 0)), column, Options(OutputMode::Preview));
    EXPECT_FALSE(zero.numericTooWide);
    EXPECT_EQ(zero.text, "0");
}

TEST(ValueDecoder, SmallintAndInteger)
{
    // Integer types print their plain value from 2, 4 or 8 little-endian bytes. A BIGINT with a
    // scale is scaled like NUMERIC, so the pattern that is -123 at scale 0 gives -1.23 at scale 2.
    CheckCases({
        {"SMALLINT 12345", tc::kTypeSmallint, 2, 0, {0x39, 0x30}, "12345", "12345"},
        {"SMALLINT -1", tc::kTypeSmallint, 2, 0, {0xFF, 0xFF}, "-1", "-1"},
        {"SMALLINT minimum", tc::kTypeSmallint, 2, 0, {0x00, 0x80}, "-32768", "-32768"},
        {"SMALLINT maximum", tc::kTypeSmallint, 2, 0, {0xFF, 0x7F}, "32767", "32767"},
        {"SMALLINT 2004", tc::kTypeSmallint, 2, 0, {0xD4, 0x07}, "2004", "2004"},
        {"SMALLINT zero", tc::kTypeSmallint, 2, 0, {0x00, 0x00}, "0", "0"},
        {"INTEGER -123", tc::kTypeInteger, 4, 0, {0x85, 0xFF, 0xFF, 0xFF}, "-123", "-123"},
        {"INTEGER minimum", tc::kTypeInteger, 4, 0, {0x00, 0x00, 0x00, 0x80}, "-2147483648", "-2147483648"},
        {"INTEGER maximum", tc::kTypeInteger, 4, 0, {0xFF, 0xFF, 0xFF, 0x7F}, "2147483647", "2147483647"},
        {"INTEGER 114", tc::kTypeInteger, 4, 0, {0x72, 0x00, 0x00, 0x00}, "114", "114"},
        {"INTEGER 65536", tc::kTypeInteger, 4, 0, {0x00, 0x00, 0x01, 0x00}, "65536", "65536"},
        {"INTEGER zero", tc::kTypeInteger, 4, 0, {0, 0, 0, 0}, "0", "0"},
        {"BIGINT beyond 32 bits", tc::kTypeBigint, 8, 0, {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}, "4294967296",
         "4294967296"},
        {"BIGINT minimum", tc::kTypeBigint, 8, 0, {0, 0, 0, 0, 0, 0, 0, 0x80}, "-9223372036854775808",
         "-9223372036854775808"},
        {"BIGINT with a scale", tc::kTypeBigint, 8, 2, {0x85, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "-1.23",
         "-1.23"},
        {"BIGINT zero", tc::kTypeBigint, 8, 0, {0, 0, 0, 0, 0, 0, 0, 0}, "0", "0"},
    });
}

TEST(ValueDecoder, FormatIntegerBytesWidths)
{
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint8_t type;
        const char* text;
    } cases[] = {
        {"SMALLINT FF FF", {0xFF, 0xFF}, tc::kTypeSmallint, "-1"},
        {"INTEGER 85 FF FF FF", {0x85, 0xFF, 0xFF, 0xFF}, tc::kTypeInteger, "-123"},
        {"SMALLINT 39 30", {0x39, 0x30}, tc::kTypeSmallint, "12345"},
        {"one byte, negative", {0xFE}, tc::kTypeSmallint, "-2"},
        {"three bytes of an INTEGER", {0x00, 0x00, 0x80}, tc::kTypeInteger, "-8388608"},
        {"three bytes for a SMALLINT", {0x01, 0x02, 0x03}, tc::kTypeSmallint, ""},
        {"five bytes for an INTEGER", {1, 2, 3, 4, 5}, tc::kTypeInteger, ""},
        {"no bytes", {}, tc::kTypeInteger, ""},
        {"not an integer type", {0x01, 0x00}, tc::kTypeDate, ""},
    };
    // FormatIntegerBytes accepts from one byte up to the type's own width and sign-extends from
    // the last byte given. So {0xFE} is -2, and {0x00, 0x00, 0x80} is -2^23 = -8388608. More bytes
    // than the type holds, no bytes at all, or a non-integer type each give the empty text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatIntegerBytes(Bytes(c.bytes), c.type), c.text);
    }
}

TEST(ValueDecoder, FloatKeepsSixDecimalsWhereTheyHoldTheValue)
{
    // FLOAT prints six decimals where that text reads back as the stored float, and otherwise a
    // shorter text that does, such as 1e-07, whose six-decimal form would be 0.000000. Infinity
    // and NaN have a preview text but are written as NULL in the INSERT. All-zero bytes print 0,
    // while negative zero, which differs from them only in the sign bit, keeps the six-decimal
    // form.
    CheckCases({
        {"1.5", tc::kTypeFloat, 4, 0, {0x00, 0x00, 0xC0, 0x3F}, "1.500000", "1.500000"},
        {"-1.5", tc::kTypeFloat, 4, 0, {0x00, 0x00, 0xC0, 0xBF}, "-1.500000", "-1.500000"},
        {"0.1", tc::kTypeFloat, 4, 0, {0xCD, 0xCC, 0xCC, 0x3D}, "0.100000", "0.100000"},
        {"0.95", tc::kTypeFloat, 4, 0, {0x33, 0x33, 0x73, 0x3F}, "0.950000", "0.950000"},
        {"16777216", tc::kTypeFloat, 4, 0, {0x00, 0x00, 0x80, 0x4B}, "16777216.000000", "16777216.000000"},
        {"1e10", tc::kTypeFloat, 4, 0, {0xF9, 0x02, 0x15, 0x50}, "10000000000.000000", "10000000000.000000"},
        // Six decimals would lose these values.
        {"1e-7", tc::kTypeFloat, 4, 0, {0x95, 0xBF, 0xD6, 0x33}, "1e-07", "1e-07"},
        {"1.0000001", tc::kTypeFloat, 4, 0, {0x01, 0x00, 0x80, 0x3F}, "1.0000001", "1.0000001"},
        {"smallest subnormal", tc::kTypeFloat, 4, 0, {0x01, 0x00, 0x00, 0x00}, "1e-45", "1e-45"},
        // Forty digits before the point are no literal the server reads.
        {"largest float", tc::kTypeFloat, 4, 0, {0xFF, 0xFF, 0x7F, 0x7F}, "3.4028235e+38", "3.4028235e+38"},
        {"negative zero", tc::kTypeFloat, 4, 0, {0x00, 0x00, 0x00, 0x80}, "-0.000000", "-0.000000"},
        {"all zero", tc::kTypeFloat, 4, 0, {0, 0, 0, 0}, "0", "0"},
        {"infinity", tc::kTypeFloat, 4, 0, {0x00, 0x00, 0x80, 0x7F}, "Infinity", "NULL"},
        {"negative infinity", tc::kTypeFloat, 4, 0, {0x00, 0x00, 0x80, 0xFF}, "-Infinity", "NULL"},
        {"NaN", tc::kTypeFloat, 4, 0, {0x00, 0x00, 0xC0, 0x7F}, "NaN", "NULL"},
    });
}

TEST(ValueDecoder, DoubleWritesTheShortestTextThatKeepsTheValue)
{
    // DOUBLE writes the shortest text that reads back to the same bits. It uses fixed notation
    // while that needs at most 18 digits and the scientific form beyond that. 134.85000000000002
    // shows that the stored value is kept even where a rounded text would look tidier.
    CheckCases({
        // Digits after the point are kept: 8.5 stays 8.5, not 8.
        {"8.5", tc::kTypeDouble, 8, 0, {0, 0, 0, 0, 0, 0, 0x21, 0x40}, "8.5", "8.5"},
        {"123456.75", tc::kTypeDouble, 8, 0, {0, 0, 0, 0, 0x0C, 0x24, 0xFE, 0x40}, "123456.75", "123456.75"},
        {"-12.5", tc::kTypeDouble, 8, 0, {0, 0, 0, 0, 0, 0, 0x29, 0xC0}, "-12.5", "-12.5"},
        {"0.25", tc::kTypeDouble, 8, 0, {0, 0, 0, 0, 0, 0, 0xD0, 0x3F}, "0.25", "0.25"},
        {"-0.25", tc::kTypeDouble, 8, 0, {0, 0, 0, 0, 0, 0, 0xD0, 0xBF}, "-0.25", "-0.25"},
        {"98765.4", tc::kTypeDouble, 8, 0, {0x66, 0x66, 0x66, 0x66, 0xD6, 0x1C, 0xF8, 0x40}, "98765.4", "98765.4"},
        {"0.1", tc::kTypeDouble, 8, 0, {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}, "0.1", "0.1"},
        // Prices, rates and salaries of the demo tables.
        {"tax rate 4.5", tc::kTypeDouble, 8, 0, {0, 0, 0, 0, 0, 0, 0x12, 0x40}, "4.5", "4.5"},
        {"salary 33292.9375", tc::kTypeDouble, 8, 0, {0, 0, 0, 0, 0x9E, 0x41, 0xE0, 0x40}, "33292.9375", "33292.9375"},
        {"list price 3999.95", tc::kTypeDouble, 8, 0, {0x66, 0x66, 0x66, 0x66, 0xE6, 0x3F, 0xAF, 0x40}, "3999.95",
         "3999.95"},
        {"length 19.6850393700787", tc::kTypeDouble, 8, 0, {0xE1, 0xF5, 0x7A, 0xBD, 0x5E, 0xAF, 0x33, 0x40},
         "19.6850393700787", "19.6850393700787"},
        {"items total stored as 134.85000000000002", tc::kTypeDouble, 8, 0,
         {0x34, 0x33, 0x33, 0x33, 0x33, 0xDB, 0x60, 0x40}, "134.85000000000002", "134.85000000000002"},
        // Fixed notation up to 18 digits; beyond, the scientific form.
        {"1e22", tc::kTypeDouble, 8, 0, {0x92, 0xD5, 0x4D, 0x06, 0xCF, 0xF0, 0x80, 0x44}, "1e+22", "1e+22"},
        {"1.2345678901234567e20", tc::kTypeDouble, 8, 0, {0xD9, 0xBC, 0x04, 0x7E, 0x3A, 0xC5, 0x1A, 0x44},
         "1.2345678901234567e+20", "1.2345678901234567e+20"},
        {"largest double", tc::kTypeDouble, 8, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0x7F},
         "1.7976931348623157e+308", "1.7976931348623157e+308"},
        {"negative zero", tc::kTypeDouble, 8, 0, {0, 0, 0, 0, 0, 0, 0, 0x80}, "-0", "-0"},
        {"all zero", tc::kTypeDouble, 8, 0, {0, 0, 0, 0, 0, 0, 0, 0}, "0", "0"},
        {"infinity", tc::kTypeDouble, 8, 0, {0, 0, 0, 0, 0, 0, 0xF0, 0x7F}, "Infinity", "NULL"},
        {"NaN", tc::kTypeDouble, 8, 0, {0, 0, 0, 0, 0, 0, 0xF8, 0x7F}, "NaN", "NULL"},
    });
}

// The property behind both floating-point forms: the text reads back as the
// very value stored, and fixed notation never has more than 18 digits.
TEST(ValueDecoder, FloatingPointTextsReadBackExactly)
{
    // Fixed seed, so a failing value comes back on every run, and its text is printed with the
    // failure.
    std::mt19937_64 random(20040307);
    // Counts digits only, so the sign and the point do not count toward the 18-digit limit.
    const auto digitCount = [](const std::string& text) {
        return std::count_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    for (int i = 0; i < 20000; ++i) {
        // One draw feeds both checks: all 64 bits for the double, and the low 32 bits for the
        // float further down.
        const std::uint64_t bits = random();
        // Half of the values spread over all exponents, half over everyday magnitudes.
        const double value = i % 2 ? std::bit_cast<double>(bits)
                                   : std::ldexp(static_cast<double>(bits >> 11), static_cast<int>(bits % 80) - 90);
        // Odd rounds reinterpret all 64 random bits and so reach every exponent. Even rounds scale
        // a 53-bit integer (bits >> 11, exact in a double) by 2^-90 to 2^-11, which keeps values
        // between about 8e-28 and 4.4e12. Only raw bits can be infinite or NaN; those have no
        // digits to check and are skipped.
        if (!std::isfinite(value))
            continue;
        const std::string text = FormatDoubleText(value);
        double back = 0;
        // from_chars must consume the whole text, so a trailing suffix or a stray character fails
        // the test instead of being ignored.
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(parsed.ptr, text.data() + text.size()) << text;
        // Compares bits rather than using ==, so -0 must read back as -0 and not as 0.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value)) << text;
        // Only fixed-notation texts are held to 18 digits; scientific texts are exempt.
        if (text.find('e') == std::string::npos) {
            ASSERT_LE(digitCount(text), 18) << text;
        }

        // The float check reuses the low 32 bits of the same draw, which reach every float
        // exponent as well.
        const auto single = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        if (!std::isfinite(single))
            continue;
        const std::string singleText = FormatFloatText(single);
        float singleBack = 0;
        // Unlike the double check, this one does not compare where the parse ended; the bit
        // comparison alone decides.
        std::from_chars(singleText.data(), singleText.data() + singleText.size(), singleBack);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(singleBack), std::bit_cast<std::uint32_t>(single)) << singleText;
        if (singleText.find('e') == std::string::npos) {
            ASSERT_LE(digitCount(singleText), 18) << singleText;
        }
    }
}

TEST(ValueDecoder, DatesIncludingCalendarEdges)
{
    // A DATE is a signed 32-bit day count with day 0 on 11/17/1858. The preview is MM/DD/YYYY, and
    // the repair adds a midnight time inside quotes. Example: 0x3AAA = 15018 days after day 0 is
    // 12/30/1899. The 1900 and 2100 cases check that century years not divisible by 400 get no
    // leap day.
    CheckCases({
        {"12/30/1899", tc::kTypeDate, 4, 0, {0xAA, 0x3A, 0x00, 0x00}, "12/30/1899", "'12/30/1899 00:00:00'"},
        {"03/07/2004", tc::kTypeDate, 4, 0, {0x4F, 0xCF, 0x00, 0x00}, "03/07/2004", "'03/07/2004 00:00:00'"},
        {"12/30/1904", tc::kTypeDate, 4, 0, {0xCC, 0x41, 0x00, 0x00}, "12/30/1904", "'12/30/1904 00:00:00'"},
        {"leap day of a 400-year", tc::kTypeDate, 4, 0, {0x93, 0xC9, 0x00, 0x00}, "02/29/2000", "'02/29/2000 00:00:00'"},
        {"1900 is no leap year", tc::kTypeDate, 4, 0, {0xE6, 0x3A, 0x00, 0x00}, "02/28/1900", "'02/28/1900 00:00:00'"},
        {"day after 02/28/1900", tc::kTypeDate, 4, 0, {0xE7, 0x3A, 0x00, 0x00}, "03/01/1900", "'03/01/1900 00:00:00'"},
        {"12/31/1900", tc::kTypeDate, 4, 0, {0x18, 0x3C, 0x00, 0x00}, "12/31/1900", "'12/31/1900 00:00:00'"},
        {"day after 02/28/2100", tc::kTypeDate, 4, 0, {0x40, 0x58, 0x01, 0x00}, "03/01/2100", "'03/01/2100 00:00:00'"},
        {"last day of 1999", tc::kTypeDate, 4, 0, {0x57, 0xC9, 0x00, 0x00}, "12/31/1999", "'12/31/1999 00:00:00'"},
        {"first day of 2000", tc::kTypeDate, 4, 0, {0x58, 0xC9, 0x00, 0x00}, "01/01/2000", "'01/01/2000 00:00:00'"},
        {"sale date 04/12/1988", tc::kTypeDate, 4, 0, {0x9F, 0xB8, 0x00, 0x00}, "04/12/1988", "'04/12/1988 00:00:00'"},
        // Day 0 is a date like any other; all zero bytes do not blank it.
        {"day 0", tc::kTypeDate, 4, 0, {0, 0, 0, 0}, "11/17/1858", "'11/17/1858 00:00:00'"},
        {"day -1", tc::kTypeDate, 4, 0, {0xFF, 0xFF, 0xFF, 0xFF}, "11/16/1858", "'11/16/1858 00:00:00'"},
        // The server reads a short year as one of the current century.
        {"first day of year 1", tc::kTypeDate, 4, 0, {0x51, 0xA5, 0xF5, 0xFF}, "01/01/1", "'01/01/0001 00:00:00'"},
        {"last day of year 9999", tc::kTypeDate, 4, 0, {0x2B, 0x5F, 0x2D, 0x00}, "12/31/9999",
         "'12/31/9999 00:00:00'"},
    });
}

// The server writes no date outside the years 1 to 9999 and no time of day
// past its end: such values are damage, in the preview and in the repair.
TEST(ValueDecoder, DatesAndTimesOutsideTheCalendarAreDamaged)
{
    struct Case {
        const char* name;
        std::uint8_t type;
        std::uint16_t length;
        std::vector<std::uint8_t> bytes;
        bool damaged;
    };
    // Year 0 is the day before 01/01/0001, and year 10000 starts the day after 12/31/9999, so
    // these cases pair with the last valid days. A time is damage from 24:00:00 on: Clock(24, 0,
    // 0) = 864000000 ten-thousandths, and 23:59:59.9999 is one less.
    const Case cases[] = {
        {"year 10000", tc::kTypeDate, 4, {0x2C, 0x5F, 0x2D, 0x00}, true},
        {"year 0", tc::kTypeDate, 4, {0x50, 0xA5, 0xF5, 0xFF}, true},
        // A fourth byte other than 0xFF is taken as part of a positive
        // number: far beyond year 9999.
        {"sign from the fourth byte", tc::kTypeDate, 4, {0x00, 0x00, 0x00, 0x80}, true},
        {"last day of year 9999", tc::kTypeDate, 4, {0x2B, 0x5F, 0x2D, 0x00}, false},
        {"time 23:59:59.9999", tc::kTypeTime, 4, {0xFF, 0x97, 0x7F, 0x33}, false},
        {"time 24:00:00", tc::kTypeTime, 4, {0x00, 0x98, 0x7F, 0x33}, true},
        {"largest stored time", tc::kTypeTime, 4, {0xFF, 0xFF, 0xFF, 0xFF}, true},
        {"timestamp of year 10000", tc::kTypeTimestamp, 8, {0x2C, 0x5F, 0x2D, 0x00, 0, 0, 0, 0}, true},
        {"timestamp at 24:00:00", tc::kTypeTimestamp, 8, {0x9F, 0xB8, 0x00, 0x00, 0x00, 0x98, 0x7F, 0x33}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const COLUMN column = Column(c.type, c.length);
        // The damage verdict must not depend on the mode; Preview and Repair must agree.
        for (const OutputMode mode : {OutputMode::Preview, OutputMode::Repair})
            EXPECT_EQ(DecodeFieldValue(Bytes(c.bytes), column, Options(mode)).damaged, c.damaged);
    }
    // 2^31 is one past the largest positive value a 4-byte day count can hold, and the range check
    // must still reject it.
    EXPECT_FALSE(DayNumberInTargetRange(std::int64_t{1} << 31));
}

// Every day of the years the target can hold, against the standard
// library's calendar.
TEST(ValueDecoder, CalendarDateMatchesTheGregorianCalendarForYears1To9999)
{
    using namespace std::chrono;
    // Day numbers come from std::chrono by subtracting the mjdZero date. The expected text and the
    // day count therefore come from a calendar independent of the decoder.
    const sys_days mjdZero = sys_days{year{1858} / November / 17};
    const sys_days first = sys_days{year{1} / January / 1};
    const sys_days last = sys_days{year{9999} / December / 31};
    char expected[32];
    // The loop covers about 3.65 million days. It stops at the first mismatch, so a broken formula
    // reports one line instead of millions.
    for (sys_days day = first; day <= last; day += days{1}) {
        const year_month_day ymd{day};
        const std::int64_t dayNumber = (day - mjdZero).count();
        // The expected text pads the year to four digits, as the Repair form does. The Preview
        // form leaves short years unpadded, for example 01/01/1.
        std::snprintf(expected, sizeof expected, "%02u/%02u/%04d", static_cast<unsigned>(ymd.month()),
                      static_cast<unsigned>(ymd.day()), static_cast<int>(ymd.year()));
        const std::string repair = FormatCalendarDate(dayNumber, OutputMode::Repair);
        if (repair != expected) {
            ADD_FAILURE() << "day number " << dayNumber << ": " << repair << " instead of " << expected;
            return;
        }
        ASSERT_TRUE(DayNumberInTargetRange(dayNumber)) << dayNumber;
    }
    // The days just before year 1 and just after year 9999 must both fall out of range, which pins
    // both ends of the range.
    EXPECT_FALSE(DayNumberInTargetRange((first - mjdZero).count() - 1));
    EXPECT_FALSE(DayNumberInTargetRange((last - mjdZero).count() + 1));
}

constexpr std::uint32_t Clock(unsigned hour, unsigned minute, unsigned second, unsigned fraction = 0)
{
    // Packs a clock time into the stored unit, ten-thousandths of a second. Example: Clock(15, 30,
    // 0) = (15*60+30)*60*10000 = 558000000. The 327030000 used below is 32703 seconds, which is
    // 9:05:03. The largest valid result, for 23:59:59.9999, is 863999999, well inside 32 bits.
    return ((hour * 60 + minute) * 60 + second) * 10000 + fraction;
}

std::vector<std::uint8_t> LittleEndian32(std::uint32_t value)
{
    // Lowest byte first, the order the stored fields use.
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

TEST(ValueDecoder, TimesAroundMiddayAndMidnight)
{
    const struct {
        const char* name;
        std::uint32_t time;
        const char* preview;
        const char* literal;
    } cases[] = {
        {"midnight", 0, "12:00:00 AM", "'12/30/1899 0:00:00'"},
        {"one second past midnight", Clock(0, 0, 1), "12:00:01 AM", "'12/30/1899 0:00:01'"},
        {"last second of the hour after midnight", Clock(0, 59, 59), "12:59:59 AM", "'12/30/1899 0:59:59'"},
        {"9:05:03", 327030000, "9:05:03 AM", "'12/30/1899 9:05:03'"},
        {"last second of the morning", Clock(11, 59, 59, 9999), "11:59:59 AM", "'12/30/1899 11:59:59'"},
        {"noon", Clock(12, 0, 0), "12:00:00 PM", "'12/30/1899 12:00:00'"},
        {"12:59:59", Clock(12, 59, 59), "12:59:59 PM", "'12/30/1899 12:59:59'"},
        {"13:00:00", Clock(13, 0, 0), "1:00:00 PM", "'12/30/1899 13:00:00'"},
        {"15:00:00", 540000000, "3:00:00 PM", "'12/30/1899 15:00:00'"},
        {"15:30:00", Clock(15, 30, 0), "3:30:00 PM", "'12/30/1899 15:30:00'"},
        {"last unit of the day", Clock(23, 59, 59, 9999), "11:59:59 PM", "'12/30/1899 23:59:59'"},
    };
    // The preview uses a 12-hour clock on which hour 0 shows as 12 AM and hour 12 as 12 PM. The
    // fraction is dropped, not rounded, as 11:59:59.9999 showing 11:59:59 proves. The repair
    // writes the time after the fixed date 12/30/1899, with the hour unpadded.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const COLUMN column = Column(tc::kTypeTime, 4);
        const auto field = Bytes(LittleEndian32(c.time));
        EXPECT_EQ(DecodeFieldValue(field, column, Options(OutputMode::Preview)).text, c.preview);
        const FieldValue repair = DecodeFieldValue(field, column, Options(OutputMode::Repair));
        EXPECT_FALSE(repair.damaged);
        EXPECT_EQ(InsertValueText(tc::kTypeTime, repair), c.literal);
    }
}

// Every second of the day: both forms name the same time, the preview on the
// 12-hour clock, the repair on the 24-hour clock.
TEST(ValueDecoder, ClockTimeFormsAgreeForEverySecondOfTheDay)
{
    // Each second gets its own fraction, second % 10000, which stays below one second. Only
    // truncation, not rounding, keeps both forms on the same second.
    for (unsigned second = 0; second < 24 * 3600; ++second) {
        const std::uint32_t time = second * 10000 + second % 10000;
        const std::string preview = FormatClockTime(time, OutputMode::Preview);
        const std::string repair = FormatClockTime(time, OutputMode::Repair);
        unsigned h12 = 0, m = 0, s = 0, h24 = 0, m24 = 0, s24 = 0;
        char half[3] = {};
        // %2s reads at most two characters into the three-byte buffer half, so the AM or PM marker
        // and its terminator always fit.
        ASSERT_EQ(std::sscanf(preview.c_str(), "%u:%2u:%2u %2s", &h12, &m, &s, half), 4) << preview;
        ASSERT_EQ(std::sscanf(repair.c_str(), "%u:%2u:%2u", &h24, &m24, &s24), 3) << repair;
        // Converts back to the 24-hour clock: h12 % 12 turns 12 into 0, and PM then adds 12.
        // Example: 12:30 AM gives hour 0, and 12:30 PM gives hour 12.
        const unsigned previewHour = (h12 % 12) + (std::strcmp(half, "PM") == 0 ? 12 : 0);
        ASSERT_TRUE(std::strcmp(half, "AM") == 0 || std::strcmp(half, "PM") == 0) << preview;
        ASSERT_TRUE(h12 >= 1 && h12 <= 12) << preview;
        ASSERT_EQ((previewHour * 60 + m) * 60 + s, second) << preview;
        ASSERT_EQ((h24 * 60 + m24) * 60 + s24, second) << repair;
        ASSERT_EQ(repair.size() - repair.find(':'), 6u) << repair;  // two-digit minutes and seconds
    }
}

TEST(ValueDecoder, Timestamps)
{
    // A TIMESTAMP is the 4-byte day count followed by the 4-byte time, both little-endian.
    const auto stamp = [](std::uint32_t day, std::uint32_t time) {
        std::vector<std::uint8_t> bytes = LittleEndian32(day);
        const std::vector<std::uint8_t> clock = LittleEndian32(time);
        bytes.insert(bytes.end(), clock.begin(), clock.end());
        return bytes;
    };
    // A time of exactly zero leaves the preview as the date and a blank, while one ten-thousandth
    // past midnight already shows 12:00:00 AM. In the literal, a zero time is written 00:00:00, as
    // for a DATE, but a nonzero time below one second is written 0:00:00. Day -677114, passed as
    // its 32-bit pattern, is 01/01/0005: its preview keeps the one-digit year and its literal pads
    // it to 0005.
    CheckCases({
        {"morning", tc::kTypeTimestamp, 8, 0, stamp(53071, 327030000), "03/07/2004 9:05:03 AM",
         "'03/07/2004 9:05:03'"},
        {"afternoon keeps its half of the day", tc::kTypeTimestamp, 8, 0, stamp(53071, Clock(15, 30, 0)),
         "03/07/2004 3:30:00 PM", "'03/07/2004 15:30:00'"},
        {"ship date at noon", tc::kTypeTimestamp, 8, 0, {0xB4, 0xB8, 0x00, 0x00, 0x00, 0xCC, 0xBF, 0x19},
         "05/03/1988 12:00:00 PM", "'05/03/1988 12:00:00'"},
        {"date only", tc::kTypeTimestamp, 8, 0, stamp(53071, 0), "03/07/2004 ", "'03/07/2004 00:00:00'"},
        {"one unit past midnight", tc::kTypeTimestamp, 8, 0, stamp(53071, 1), "03/07/2004 12:00:00 AM",
         "'03/07/2004 0:00:00'"},
        {"all zero is day 0 at midnight", tc::kTypeTimestamp, 8, 0, stamp(0, 0), "11/17/1858 ",
         "'11/17/1858 00:00:00'"},
        {"year 5 keeps its century", tc::kTypeTimestamp, 8, 0, stamp(static_cast<std::uint32_t>(-677114), Clock(8, 0, 0)),
         "01/01/5 8:00:00 AM", "'01/01/0005 8:00:00'"},
    });
}

// An exact restore writes dates and times for columns of their own types:
// ISO dates, times with their ten-thousandths of a second, and blob values
// as parameters; everything else as the repair writes it.
TEST(ValueDecoder, ExactRestoreLiterals)
{
    const auto stamp = [](std::uint32_t day, std::uint32_t time) {
        std::vector<std::uint8_t> bytes = LittleEndian32(day);
        const std::vector<std::uint8_t> clock = LittleEndian32(time);
        bytes.insert(bytes.end(), clock.begin(), clock.end());
        return bytes;
    };
    const struct {
        const char* name;
        std::uint8_t type;
        std::vector<std::uint8_t> stored;
        const char* literal;
        bool damaged;
    } cases[] = {
        {"date", tc::kTypeDate, LittleEndian32(53071), "'2004-03-07'", false},
        {"year 5 with four digits", tc::kTypeDate, LittleEndian32(static_cast<std::uint32_t>(-677114)), "'0005-01-01'",
         false},
        {"time keeps its fraction", tc::kTypeTime, LittleEndian32(Clock(23, 59, 59) + 9999), "'23:59:59.9999'", false},
        {"midnight", tc::kTypeTime, LittleEndian32(0), "'00:00:00.0000'", false},
        {"time past the day's end", tc::kTypeTime, LittleEndian32(Clock(24, 0, 0)), "NULL", true},
        {"timestamp", tc::kTypeTimestamp, stamp(53071, Clock(15, 30, 0) + 1), "'2004-03-07 15:30:00.0001'", false},
        {"timestamp at midnight", tc::kTypeTimestamp, stamp(0, 0), "'1858-11-17 00:00:00.0000'", false},
        {"bigint", tc::kTypeBigint, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, "9223372036854775807", false},
    };
    // Exact mode gives ISO dates and times with all four fraction digits. A time of 24:00:00 or
    // later is damage and is written NULL. The column length is taken from the stored size, so
    // each case gets the right width.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const COLUMN column = Column(c.type, static_cast<std::uint16_t>(c.stored.size()));
        const FieldValue value = DecodeFieldValue(Bytes(c.stored), column, Options(OutputMode::Exact));
        EXPECT_EQ(value.damaged, c.damaged);
        EXPECT_EQ(InsertValueText(c.type, value), c.literal);
    }

    // Blob values: the bare marker when the blob was taken, NULL when not.
    const COLUMN blob = Column(tc::kTypeBlob, 8);
    DecodeOptions exact = Options(OutputMode::Exact);
    const auto field = Bytes({0x8C, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00});
    // blobPath is asked for the blob's target. In Exact mode, a non-empty answer leaves the bare ?
    // marker, and an empty answer turns the value into NULL.
    exact.blobPath = [](const BlobId&) { return std::string("?"); };
    EXPECT_EQ(InsertValueText(tc::kTypeBlob, DecodeFieldValue(field, blob, exact)), "?");
    exact.blobPath = [](const BlobId&) { return std::string(); };
    EXPECT_EQ(InsertValueText(tc::kTypeBlob, DecodeFieldValue(field, blob, exact)), "NULL");
    // A repair's value names its blob's file; with no file to name, NULL.
    DecodeOptions repair = Options(OutputMode::Repair);
    // In Repair mode, the returned path becomes the literal itself, in quotes; an empty path again
    // gives NULL.
    repair.blobPath = [](const BlobId&) { return std::string("/t/BlobData_x.fdb/TBlob1.png"); };
    EXPECT_EQ(InsertValueText(tc::kTypeBlob, DecodeFieldValue(field, blob, repair)), "'/t/BlobData_x.fdb/TBlob1.png'");
    repair.blobPath = [](const BlobId&) { return std::string(); };
    EXPECT_EQ(InsertValueText(tc::kTypeBlob, DecodeFieldValue(field, blob, repair)), "NULL");
}

TEST(ValueDecoder, Booleans)
{
    // BOOLEAN is two bytes. True and False are written bare and capitalised, in the preview and in
    // the literal alike.
    CheckCases({
        {"true", tc::kTypeBoolean, 2, 0, {0x01, 0x00}, "True", "True"},
        {"false", tc::kTypeBoolean, 2, 0, {0x00, 0x00}, "False", "False"},
    });
    // The server stores 1 or 0 only: anything else is damage, not a value.
    for (const std::vector<std::uint8_t>& stored : {std::vector<std::uint8_t>{0x02, 0x00}, {0x00, 0x01}}) {
        // The check runs in all three modes, Exact included, and expects the empty text together
        // with the damage flag.
        for (const OutputMode mode : {OutputMode::Preview, OutputMode::Repair, OutputMode::Exact}) {
            const FieldValue value = DecodeFieldValue(Bytes(stored), Column(tc::kTypeBoolean, 2), Options(mode));
            EXPECT_TRUE(value.damaged);
            EXPECT_EQ(value.text, "");
        }
    }
}

// A decimal text without its sign's noise: leading zeros of the integer
// part and trailing zeros of the fraction dropped, "-0" as "0".
std::string PlainDecimal(std::string text)
{
    // Drops the sign first, so the trimming below works on the digits alone. Example: -0.50
    // becomes 0.50, then 0.5, then .5, then 0.5 again, and ends as -0.5.
    bool negative = !text.empty() && text[0] == '-';
    if (negative)
        text.erase(0, 1);
    // Trailing zeros are trimmed only when a point is present, so 100 stays 100, and a point left
    // bare is removed as well.
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0')
            text.pop_back();
        if (!text.empty() && text.back() == '.')
            text.pop_back();
    }
    // Leading zeros are removed while more than one character remains, so 007 becomes 7 and 0.5
    // becomes .5.
    while (text.size() > 1 && text[0] == '0')
        text.erase(0, 1);
    // A text that is now empty or starts with the point gets a zero in front. So .5 becomes 0.5,
    // and .000, which trimming has cut to nothing, becomes 0.
    if (text.empty() || text[0] == '.')
        text.insert(0, "0");
    // The sign comes back only for a non-zero result, so -.000 and -0 both end as 0.
    return negative && text != "0" ? "-" + text : text;
}

// The value a prepared INSERT binds is the value the INSERT text names: the
// same flags for every stored form, and where a value is bound, the same
// number, date, time or text. Random bytes of every column type, whole and
// cut short, in both repair modes.
TEST(ValueDecoder, BoundValuesAreTheValuesOfTheInsertTexts)
{
    // Text columns decode through the code page, so it is set before any CHAR or VARCHAR round.
    ASSERT_TRUE(ods::SetCodePage("WIN1252"));
    struct TypeCase {
        std::uint8_t type;
        std::uint16_t length;
        std::uint16_t scale;
    };
    // Each type appears with a length that matches its storage. BIGINT and NUMERIC appear with
    // several scales so that scaled-integer binding is covered. VARCHAR(5) takes 7 bytes,
    // including its length word.
    const std::vector<TypeCase> types = {
        {tc::kTypeSmallint, 2, 0}, {tc::kTypeInteger, 4, 0}, {tc::kTypeBigint, 8, 0},  {tc::kTypeBigint, 8, 3},
        {tc::kTypeNumeric, 2, 1},  {tc::kTypeNumeric, 4, 2}, {tc::kTypeNumeric, 8, 4}, {tc::kTypeDecimal, 8, 2},
        {tc::kTypeFloat, 4, 0},    {tc::kTypeDouble, 8, 0},  {tc::kTypeBoolean, 2, 0}, {tc::kTypeDate, 4, 0},
        {tc::kTypeTime, 4, 0},     {tc::kTypeTimestamp, 8, 0}, {tc::kTypeChar, 6, 0},   {tc::kTypeVarchar, 5, 0},
    };
    // Fixed seed, so the noise repeats from run to run.
    std::mt19937 random(20261211);
    for (const TypeCase& t : types) {
        const COLUMN column = Column(t.type, t.length, t.scale);
        const std::size_t storage = FieldStorageSize(column);
        for (int round = 0; round < 3000; ++round) {
            std::vector<std::uint8_t> stored(storage);
            for (std::uint8_t& byte : stored)
                byte = static_cast<std::uint8_t>(random());
            // Plausible values as well as noise: small numbers, short texts,
            // days and times in range, all zeros, a cut-short field.
            switch (round % 6) {
            // Round kind 1 keeps at most the first two random bytes and zeros the rest, which
            // gives the integer types small magnitudes.
            case 1:
                std::fill(stored.begin() + std::min<std::size_t>(storage, 2), stored.end(), 0);
                break;
            // Round kind 2 is all zero, which several types decode to a special text.
            case 2:
                std::fill(stored.begin(), stored.end(), 0);
                break;
            // random() % storage gives a length from 0 to storage-1, so both decoders always see a
            // field cut short.
            case 3:
                stored.resize(random() % storage);
                break;
            // Round kind 4 sets a VARCHAR length of 0 to 5, within the declared 5. It clears byte
            // 2 of a day count and sets byte 3 to 0 or 0xFF according to its top bit, so positive
            // day counts stay below 65536. It keeps a time's top byte below 0x33, so the time
            // stays under 0x33000000 = 855638016, short of the 864000000 units in a day.
            case 4:
                if (t.type == tc::kTypeVarchar)
                    stored[1] = 0, stored[0] = static_cast<std::uint8_t>(random() % 6);
                if (t.type == tc::kTypeDate || t.type == tc::kTypeTimestamp)
                    stored[2] = 0, stored[3] = static_cast<std::uint8_t>(stored[3] & 0x80 ? 0xFF : 0);
                if (t.type == tc::kTypeTime)
                    stored[3] = static_cast<std::uint8_t>(stored[3] % 0x33);
                if (t.type == tc::kTypeTimestamp)
                    stored[7] = static_cast<std::uint8_t>(stored[7] % 0x33);
                break;
            default:
                break;
            }
            // Both decoders get the same bytes in each mode. DecodeInsertValue fills bound and
            // returns flags, which must agree with those of the text decode before any value is
            // compared.
            for (const OutputMode mode : {OutputMode::Repair, OutputMode::Exact}) {
                const std::vector<std::byte> field = Bytes(stored);
                const FieldValue text = DecodeFieldValue(field, column, Options(mode));
                InsertValue bound;
                const FieldValue flags = DecodeInsertValue(field, column, Options(mode), bound);
                SCOPED_TRACE(::testing::Message() << "type " << int(t.type) << " scale " << t.scale << " mode "
                                                  << int(mode) << " text " << text.text);
                ASSERT_EQ(flags.damaged, text.damaged);
                ASSERT_EQ(flags.numericTooWide, text.numericTooWide);
                if (text.damaged)
                    continue;
                // A NULL literal must come with a NULL binding and nothing else; after that there
                // is no value left to compare.
                ASSERT_EQ(bound.kind == ValueKind::Null, text.nullLiteral);
                if (text.nullLiteral)
                    continue;
                switch (bound.kind) {
                // The two forms may differ in zero padding, so both sides go through PlainDecimal.
                // Example: a text of .05 and a bound 5 at scale 2 both become 0.05.
                case ValueKind::Integer:
                    ASSERT_EQ(PlainDecimal(FormatScaledInteger(bound.integer, static_cast<std::uint16_t>(bound.scale))),
                              PlainDecimal(text.text));
                    break;
                case ValueKind::Double:
                    // Doubles compare by bits against strtod of the text, so the text must carry
                    // every digit of the stored value.
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(bound.real), std::bit_cast<std::uint64_t>(std::strtod(text.text.c_str(), nullptr)));
                    break;
                case ValueKind::Float:
                    // The float text is parsed as a float, because a six-decimal text only has to
                    // come back to the same float, not to the same double.
                    ASSERT_EQ(static_cast<float>(bound.real), std::strtof(text.text.c_str(), nullptr));
                    break;
                case ValueKind::Boolean:
                    // A bound 1 must go with True, and any other bound value with False.
                    ASSERT_EQ(text.text, bound.integer == 1 ? "True" : "False");
                    break;
                // Dates, times and timestamps are bound only in Exact mode, as the check below
                // requires. Their text there is the ISO form that FormatIsoDate and FormatIsoTime
                // give.
                case ValueKind::Date:
                    ASSERT_EQ(FormatIsoDate(bound.integer), text.text);
                    break;
                case ValueKind::Time:
                    ASSERT_EQ(FormatIsoTime(bound.time), text.text);
                    break;
                case ValueKind::Timestamp:
                    ASSERT_EQ(FormatIsoDate(bound.integer) + " " + FormatIsoTime(bound.time), text.text);
                    break;
                case ValueKind::Text:
                // Both text kinds carry the decoded text, and the Utf8Text kind must match the
                // value's utf8 flag.
                case ValueKind::Utf8Text:
                    ASSERT_EQ(bound.text, text.text);
                    ASSERT_EQ(bound.kind == ValueKind::Utf8Text, text.utf8);
                    break;
                default:
                    FAIL() << "unexpected kind " << int(bound.kind);
                }
                // Dates and times are bound from their bytes only where the
                // target column keeps their type.
                if (mode == OutputMode::Repair)
                    ASSERT_TRUE(bound.kind != ValueKind::Date && bound.kind != ValueKind::Time &&
                                bound.kind != ValueKind::Timestamp);
            }
        }
    }
}

TEST(ValueDecoder, CharTextThroughTheCodePage)
{
    ASSERT_TRUE(ods::SetCodePage("WIN1252"));
    // CHAR texts lose their trailing blanks but keep inner ones, stop at the first zero byte, and
    // go through the code page, so 0xE9 reads as é and 0x80 as €. Quotes are doubled only in the
    // literal. All-zero bytes differ from blanks: they give a single blank, while a blank-filled
    // field gives the empty text.
    CheckCases({
        {"two letters and padding", tc::kTypeChar, 10, 0, Text("AB", 10), "AB", "'AB'"},
        {"apostrophe", tc::kTypeChar, 10, 0, Text("O'Brien", 10), "O'Brien", "'O''Brien'"},
        {"double quotes stay double quotes", tc::kTypeChar, 12, 0, Text("say \"hi\"", 12), "say \"hi\"",
         "'say \"hi\"'"},
        {"code-page letters", tc::kTypeChar, 8, 0, Text("caf\xE9 \x80", 8), "café €", "'café €'"},
        {"high repeated bytes go through the code page too", tc::kTypeChar, 4, 0, Text("\x80\x80\x80", 4), "€€€",
         "'€€€'"},
        {"blanks inside the text are kept", tc::kTypeChar, 16, 0, Text("Divers'  Supply", 16), "Divers'  Supply",
         "'Divers''  Supply'"},
        {"full width, no padding", tc::kTypeChar, 3, 0, Text("XYZ"), "XYZ", "'XYZ'"},
        {"only blanks", tc::kTypeChar, 6, 0, Text("", 6), "", "''"},
        {"all zero", tc::kTypeChar, 6, 0, Text("", 6, '\0'), " ", "' '"},
        {"text ends at a zero byte", tc::kTypeChar, 6, 0, {'A', 'B', 0, 'C', ' ', ' '}, "AB", "'AB'"},
        // A stored text is never mistaken for the NULL keyword.
        {"the text NULL", tc::kTypeChar, 6, 0, Text("NULL", 6), "NULL", "'NULL'"},
        {"the text null", tc::kTypeChar, 6, 0, Text("null", 6), "null", "'null'"},
    });
}

TEST(ValueDecoder, CharTextInAnotherCodePage)
{
    ASSERT_TRUE(ods::SetCodePage("CP1251"));
    // The same two bytes read as different letters under another code page: CP1251 gives А and Б
    // for 0xC0 and 0xC1.
    const FieldValue value =
        DecodeFieldValue(Bytes(Text("\xC0\xC1", 4)), Column(tc::kTypeChar, 4), Options(OutputMode::Preview));
    EXPECT_EQ(value.text, "АБ");
    // Restores the page the other text tests set, so the order in which tests run does not change
    // their results.
    ASSERT_TRUE(ods::SetCodePage("WIN1252"));
}

TEST(ValueDecoder, Varchars)
{
    ASSERT_TRUE(ods::SetCodePage("WIN1252"));
    // VARCHAR texts take their length from the length word and keep trailing blanks. Bytes past
    // that length are ignored, as the empty text followed by xxxx shows. All-zero bytes preview as
    // a blank but are written as the empty text.
    CheckCases({
        {"contact name", tc::kTypeVarchar, 20, 0, Varying("Maria Eventosh", 20), "Maria Eventosh", "'Maria Eventosh'"},
        {"apostrophe", tc::kTypeVarchar, 20, 0, Varying("Patricia O'Brien", 20), "Patricia O'Brien",
         "'Patricia O''Brien'"},
        {"trailing blanks are part of the text", tc::kTypeVarchar, 8, 0, Varying("ab  ", 8), "ab  ", "'ab  '"},
        {"code-page letters", tc::kTypeVarchar, 10, 0, Varying("Fran\xE7oise", 10), "Françoise", "'Françoise'"},
        {"full declared length", tc::kTypeVarchar, 3, 0, Varying("XYZ", 3), "XYZ", "'XYZ'"},
        {"empty text", tc::kTypeVarchar, 4, 0, {0x00, 0x00, 'x', 'x', 'x', 'x'}, "", "''"},
        // The empty text stored as zeros is copied as the empty text, not as a blank.
        {"all zero", tc::kTypeVarchar, 4, 0, {0, 0, 0, 0, 0, 0}, " ", "''"},
        {"the text Null", tc::kTypeVarchar, 6, 0, Varying("Null", 6), "Null", "'Null'"},
    });
}

TEST(ValueDecoder, VarcharLengthBeyondItsDeclaredLengthIsDamage)
{
    const struct {
        const char* name;
        std::vector<std::uint8_t> stored;
    } cases[] = {
        {"length word above the declared length", {0x07, 0x00, 'a', 'b', 'c', 'd', 'e', 'f'}},
        {"length word of 0xFFFF", {0xFF, 0xFF, 'a', 'b', 'c', 'd', 'e', 'f'}},
        {"text runs past the record's end", {0x05, 0x00, 'a', 'b', 'c'}},
        {"no length word", {0x05}},
    };
    // For a VARCHAR(6), a length word above 6, or a text that runs past the bytes given, is
    // damage, and the preview is a single blank.
    const COLUMN column = Column(tc::kTypeVarchar, 6);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FieldValue value = DecodeFieldValue(Bytes(c.stored), column, Options(OutputMode::Preview));
        EXPECT_TRUE(value.damaged);
        EXPECT_EQ(value.text, " ");
    }
    // A record that ends inside the unused tail still holds the whole text.
    const FieldValue shortTail =
        DecodeFieldValue(Bytes({0x02, 0x00, 'o', 'k'}), column, Options(OutputMode::Preview));
    // Only the length word and two text bytes are present, without the rest of the declared six,
    // yet the text is complete, so nothing is flagged.
    EXPECT_FALSE(shortTail.damaged);
    EXPECT_EQ(shortTail.text, "ok");
}

// The server stores only well-formed UTF-8 in a UTF8 column: a text that
// is not is damage, in a CHAR and a VARCHAR alike. UNICODE_FSS texts, which
// older servers stored unchecked, and code-page texts are never damage.
TEST(ValueDecoder, MalformedUtf8TextsOfUtf8ColumnsAreDamage)
{
    const struct {
        const char* name;
        std::vector<std::uint8_t> text;
        bool wellFormed;
    } cases[] = {
        {"ASCII", Text("abc"), true},
        {"two-, three- and four-byte characters", {0xC3, 0xBC, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}, true},
        {"a stored U+FFFD", {'a', 0xEF, 0xBF, 0xBD}, true},
        {"a stray continuation byte", {'a', 0x9E, 'c'}, false},
        {"a lead byte without its continuation", {'a', 0xC3, 'c'}, false},
        {"a sequence cut by the text's end", {'a', 0xE2, 0x82}, false},
        {"an overlong form", {0xC0, 0xAF}, false},
        {"a surrogate", {0xED, 0xA0, 0x80}, false},
        {"past U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // VARCHAR(12): the length word, the text, zeros; CHAR(12): the text
        // padded with blanks.
        std::vector<std::uint8_t> varying{static_cast<std::uint8_t>(c.text.size()), 0};
        // The length word's high byte is zero because every case text is shorter than 256 bytes.
        // resize fills the rest of VARCHAR(12) with zeros.
        varying.insert(varying.end(), c.text.begin(), c.text.end());
        varying.resize(2 + 12, 0);
        std::vector<std::uint8_t> fixed = c.text;
        fixed.resize(12, ' ');
        // Only kCharsetUtf8 and set 4 are checked. kCharsetUnicodeFss and kCharsetNone never raise
        // damage, whatever the bytes are.
        for (const std::uint8_t set : {ods::kCharsetUtf8, std::uint8_t{4}, ods::kCharsetUnicodeFss, ods::kCharsetNone}) {
            SCOPED_TRACE("character set " + std::to_string(set));
            const bool checked = set == ods::kCharsetUtf8 || set == 4;
            for (const auto& [type, stored] : {std::pair{tc::kTypeVarchar, varying}, std::pair{tc::kTypeChar, fixed}}) {
                COLUMN column = Column(type, 12);
                column.characterSet = set;
                for (const OutputMode mode : {OutputMode::Preview, OutputMode::Repair})
                    EXPECT_EQ(DecodeFieldValue(Bytes(stored), column, Options(mode)).damaged, checked && !c.wellFormed);
            }
        }
    }
}

TEST(ValueDecoder, BlobIdsOfThisTableOnly)
{
    const COLUMN column = Column(tc::kTypeBlob, 8);
    std::vector<std::uint32_t> asked;
    DecodeOptions repair = Options(OutputMode::Repair);
    // Records each record number it is asked for and returns a path containing an apostrophe, so
    // the literal also checks escaping. The path's suffix counts the calls.
    repair.blobPath = [&asked](const BlobId& id) {
        asked.push_back(id.recordNumber);
        return "/data/O'Hara/BlobData_new.ib/ORDERSBlob" + std::to_string(asked.size());
    };
    const struct {
        const char* name;
        std::vector<std::uint8_t> stored;
        const char* preview;
        const char* literal;
        bool asksForPath;
    } cases[] = {
        {"blob of this table", {0x8C, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00}, "Blob",
         "'/data/O''Hara/BlobData_new.ib/ORDERSBlob1'", true},
        {"blob of another table", {0x8D, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00}, "", "''", false},
        {"all zero", {0, 0, 0, 0, 0, 0, 0, 0}, "", "''", false},
        {"second blob of this table", {0x8C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}, "Blob",
         "'/data/O''Hara/BlobData_new.ib/ORDERSBlob2'", true},
    };
    // The first four bytes name the table and the last four give the record number: 0x8C is 140,
    // this table, and {0x00, 0x01, 0, 0} is 256. Another table's id, or an all-zero id, gives an
    // empty preview and the empty literal, and blobPath is not called.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto field = Bytes(c.stored);
        const std::size_t before = asked.size();
        EXPECT_EQ(DecodeFieldValue(field, column, Options(OutputMode::Preview)).text, c.preview);
        EXPECT_EQ(InsertValueText(tc::kTypeBlob, DecodeFieldValue(field, column, repair)), c.literal);
        EXPECT_EQ(asked.size() - before, c.asksForPath ? 1u : 0u);
    }
    // blobPath was asked only for this table's two blobs, in order.
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{5, 256}));
}

// An array column holds an 8-byte array id whatever its element type; the
// elements are not read, so the INSERT gives the column NULL.
TEST(ValueDecoder, ArrayColumnsShowTheirIdAndAreWrittenAsNull)
{
    // Only the array id is stored. The column's element type and length do not change the field's
    // size or its preview.
    const std::vector<std::uint8_t> id = {0x81, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00};
    const std::vector<std::uint8_t> zero(8, 0);
    const struct {
        const char* name;
        COLUMN column;
        std::vector<std::uint8_t> stored;
        const char* preview;
    } cases[] = {
        {"VARCHAR(15)[5]", Column(tc::kTypeVarchar, 15), id, "Array"},
        {"INTEGER[4]", Column(tc::kTypeInteger, 4), id, "Array"},
        {"CHAR(1)[3]: more bytes than the element", Column(tc::kTypeChar, 1), id, "Array"},
        {"NUMERIC(9,2)[2]", Column(tc::kTypeNumeric, 4, 2), id, "Array"},
        {"an id of zero bytes", Column(tc::kTypeVarchar, 15), zero, "NULL"},
    };
    // Taken by value so that dimensions can be set on this case's copy.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        c.column.dimensions = 1;
        // A column with dimensions has an 8-byte field whatever its element size, even for
        // CHAR(1).
        EXPECT_EQ(FieldStorageSize(c.column), 8u);
        const auto field = Bytes(c.stored);
        const FieldValue preview = DecodeFieldValue(field, c.column, Options(OutputMode::Preview));
        EXPECT_FALSE(preview.damaged);
        EXPECT_EQ(preview.text, c.preview);
        const FieldValue repair = DecodeFieldValue(field, c.column, Options(OutputMode::Repair));
        EXPECT_FALSE(repair.damaged);
        EXPECT_EQ(InsertValueText(c.column.typeCode, repair), "NULL");
    }
    // An id cut short by the record's end is damage, read within its bytes.
    COLUMN array = Column(tc::kTypeSmallint, 2);
    // With dimensions set, even a SMALLINT element gives an 8-byte field, so three bytes are
    // short.
    array.dimensions = 2;
    const auto cut = Bytes({0x81, 0x00, 0x00});
    EXPECT_TRUE(DecodeFieldValue(cut, array, Options(OutputMode::Preview)).damaged);
}

TEST(ValueDecoder, NullFieldsAreTheBareKeywordForEveryType)
{
    // NullFieldValue needs no bytes and no column. Its text and its literal are the bare NULL
    // keyword, unquoted even for text columns.
    for (std::uint8_t type : {tc::kTypeNumeric, tc::kTypeDecimal, tc::kTypeBlob, tc::kTypeSmallint, tc::kTypeInteger,
                              tc::kTypeFloat, tc::kTypeDate, tc::kTypeTime, tc::kTypeChar, tc::kTypeBoolean,
                              tc::kTypeDouble, tc::kTypeTimestamp, tc::kTypeVarchar}) {
        SCOPED_TRACE(static_cast<int>(type));
        const FieldValue value = NullFieldValue();
        EXPECT_EQ(value.text, "NULL");
        EXPECT_EQ(InsertValueText(type, value), "NULL");
    }
}

TEST(ValueDecoder, EscapeSqlText)
{
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"O'Brien", "O''Brien"},
        {"''", "''''"},
        {"'", "''"},
        {"say \"hi\"", "say \"hi\""},
        {"it's \"quoted\"", "it''s \"quoted\""},
        {std::string("a\0b", 3), "ab"},
        {"", ""},
        {"C:\\dir\\", "C:\\dir\\"},
    };
    // Only apostrophes are doubled and NUL bytes dropped. Double quotes and backslashes pass
    // through unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EscapeSqlText(c.text), c.escaped);
    }
}

// Reads one single-quoted SQL string literal; false unless literal is
// exactly one such literal. The unquoted text goes to text.
bool ReadOneSqlString(const std::string& literal, std::string& text)
{
    // A literal needs at least its two quotes and must open with one.
    if (literal.size() < 2 || literal.front() != '\'')
        return false;
    text.clear();
    std::size_t i = 1;
    while (i < literal.size()) {
        // A doubled quote is one apostrophe of the text. A single quote ends the literal and must
        // be its last character. Example: 'O''Brien' reads as O'Brien, while 'a'b' stops at the
        // second quote and returns false.
        if (literal[i] == '\'') {
            if (i + 1 < literal.size() && literal[i + 1] == '\'') {
                text += '\'';
                i += 2;
                continue;
            }
            return i + 1 == literal.size();  // the closing quote must end the literal
        }
        // A NUL byte anywhere inside fails the read; the literal must hold none.
        if (literal[i] == '\0')
            return false;
        text += literal[i++];
    }
    // Running out of characters means the closing quote never came.
    return false;
}

// No stored text can end its literal early and add to the statement.
TEST(ValueDecoder, StoredTextStaysInsideItsLiteral)
{
    ASSERT_TRUE(ods::SetCodePage("WIN1252"));
    // Texts that try to end a literal early or to slip a quote through: bare and repeated quotes,
    // a backslash before a quote, control characters, high code-page bytes, and a NUL just before
    // a quote.
    const std::string hostile[] = {
        "x'); DROP TABLE T; --",
        "'",
        "''",
        "a'''b",
        "\"); DELETE FROM T; --",
        "end\\'",
        "tab\tnew\nline",
        "\x92quote\x91",
        std::string("zero\0'after", 11),
    };
    for (const std::string& text : hostile) {
        SCOPED_TRACE(text);
        for (std::uint8_t type : {tc::kTypeChar, tc::kTypeVarchar}) {
            const std::uint16_t length = 40;
            // Each text is tried as a 40-byte CHAR and as a VARCHAR(40). The literal must parse as
            // exactly one string whose content is the decoded text.
            const auto stored = type == tc::kTypeChar ? Text(text, length) : Varying(text, length);
            const FieldValue value = DecodeFieldValue(Bytes(stored), Column(type, length), Options(OutputMode::Repair));
            const std::string literal = InsertValueText(type, value);
            std::string inside;
            ASSERT_TRUE(ReadOneSqlString(literal, inside)) << literal;
            EXPECT_EQ(inside, value.text);
        }
    }
}

TEST(ValueDecoder, ColumnsWithoutTypeOrLengthAreDamage)
{
    const auto field = Bytes({1, 2, 3, 4});
    // A type of 0 or a length of 0 makes the field damage.
    EXPECT_TRUE(DecodeFieldValue(field, Column(0, 4), Options(OutputMode::Preview)).damaged);
    EXPECT_TRUE(DecodeFieldValue(field, Column(tc::kTypeInteger, 0), Options(OutputMode::Preview)).damaged);
    // A type this reader does not know gives no text but does not stop the record.
    const FieldValue unknown = DecodeFieldValue(field, Column(9, 4), Options(OutputMode::Preview));
    EXPECT_FALSE(unknown.damaged);
    EXPECT_EQ(unknown.text, "");
}

// A record that ends inside a column: every shorter field marks the record
// damaged, and no decoder reads past the bytes it was given.
TEST(ValueDecoder, TruncatedFieldsAreDamageAndStayInsideTheirBytes)
{
    const struct {
        std::uint8_t type;
        std::uint16_t length;
        const char* text;  // the text a truncated field gives
    } cases[] = {
        {tc::kTypeNumeric, 8, ""},  {tc::kTypeDecimal, 4, ""},   {tc::kTypeBlob, 8, ""},
        {tc::kTypeSmallint, 2, ""}, {tc::kTypeInteger, 4, ""},   {tc::kTypeFloat, 4, ""},
        {tc::kTypeDate, 4, ""},     {tc::kTypeTime, 4, ""},      {tc::kTypeBoolean, 2, " "},
        {tc::kTypeDouble, 8, ""},   {tc::kTypeTimestamp, 8, ""},
    };
    for (const auto& c : cases) {
        const COLUMN column = Column(c.type, c.length, 2);
        const std::size_t storage = FieldStorageSize(column);
        ASSERT_EQ(storage, c.length);
        // Every size from no bytes up to one byte short of the storage is tried, each filled with
        // 0x7F, in both modes. Every type gives the empty text except BOOLEAN, which gives a
        // blank.
        for (std::size_t size = 0; size < storage; ++size) {
            SCOPED_TRACE(std::to_string(c.type) + " with " + std::to_string(size) + " bytes");
            const std::vector<std::byte> field(size, std::byte{0x7F});
            for (OutputMode mode : {OutputMode::Preview, OutputMode::Repair}) {
                const FieldValue value = DecodeFieldValue(field, column, Options(mode));
                EXPECT_TRUE(value.damaged);
                EXPECT_EQ(value.text, c.text);
            }
        }
    }
    // A CHAR cut short shows what the record still holds.
    const FieldValue cut = DecodeFieldValue(Bytes(Text("ABC")), Column(tc::kTypeChar, 10), Options(OutputMode::Preview));
    // A CHAR keeps the bytes it has: three bytes of ten give ABC and are flagged damaged.
    EXPECT_TRUE(cut.damaged);
    EXPECT_EQ(cut.text, "ABC");
}

TEST(ValueDecoder, StorageSizes)
{
    const struct {
        std::uint8_t type;
        std::uint16_t length;
        std::size_t storage;
    } cases[] = {
        {tc::kTypeNumeric, 2, 2}, {tc::kTypeDecimal, 8, 8},   {tc::kTypeBlob, 8, 8},     {tc::kTypeSmallint, 2, 2},
        {tc::kTypeInteger, 4, 4}, {tc::kTypeFloat, 4, 4},     {tc::kTypeDate, 4, 4},     {tc::kTypeTime, 4, 4},
        {tc::kTypeChar, 15, 15},  {tc::kTypeBoolean, 2, 2},   {tc::kTypeDouble, 8, 8},   {tc::kTypeTimestamp, 8, 8},
        {tc::kTypeVarchar, 20, 22}, {tc::kTypeVarchar, 65535, 65537}, {tc::kTypeBigint, 8, 8}, {9, 8, 0},
    };
    // VARCHAR adds its 2-byte length word, so 65535 becomes 65537, more than a 16-bit length
    // holds. The unknown type 9 has no storage.
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        EXPECT_EQ(FieldStorageSize(Column(c.type, c.length)), c.storage);
    }
}

// --- The demo database: stored values against their known content. ---

std::vector<std::byte> ReadWholeFile(const std::filesystem::path& path)
{
    // Binary mode, so no byte is translated on the way in.
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    std::transform(chars.begin(), chars.end(), bytes.begin(), [](char c) { return static_cast<std::byte>(c); });
    return bytes;
}

unsigned Word(std::span<const std::byte> bytes, std::size_t offset)
{
    // Little-endian 16-bit word at offset; bytes must reach offset + 1.
    return std::to_integer<unsigned>(bytes[offset]) | (std::to_integer<unsigned>(bytes[offset + 1]) << 8);
}

// Replaces the five named entities and decimal &#NNN; references; all other characters are copied
// as they are.
std::string DecodeXmlEntities(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        // The entity name runs from after the & to the next ;. A name starting with # is read as a
        // decimal code and narrowed to one char.
        const std::size_t end = text.find(';', i);
        const std::string_view entity = text.substr(i + 1, end - i - 1);
        if (entity == "apos")
            out += '\'';
        else if (entity == "amp")
            out += '&';
        else if (entity == "quot")
            out += '"';
        else if (entity == "lt")
            out += '<';
        else if (entity == "gt")
            out += '>';
        else if (!entity.empty() && entity[0] == '#')
            out += static_cast<char>(std::stoi(std::string(entity.substr(1))));
        // Jumps to the ;, so the loop's ++i resumes after the entity. Example: it&apos;s gives
        // it's.
        i = end;
    }
    return out;
}

// The rows of a truth file: attribute name -> value; an absent attribute is NULL.
std::vector<std::map<std::string, std::string>> ReadTruthRows(const std::filesystem::path& path)
{
    std::ifstream in(path);
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::map<std::string, std::string>> rows;
    // Each <ROW starts a row that ends at the next />, and attributes are read only up to that
    // end.
    for (std::size_t at = xml.find("<ROW "); at != std::string::npos; at = xml.find("<ROW ", at + 1)) {
        const std::size_t end = xml.find("/>", at);
        std::map<std::string, std::string> row;
        std::size_t pos = at + 5;
        while (true) {
            // Each attribute is found by its =" pair; a pair past the row's end, or none at all,
            // ends the row.
            const std::size_t eq = xml.find("=\"", pos);
            if (eq == std::string::npos || eq > end)
                break;
            // The name runs from the last blank before = up to =. Example: <ROW EmpNo="2"
            // Terms="Net 30" /> gives EmpNo -> 2 and Terms -> Net 30.
            const std::size_t nameStart = xml.rfind(' ', eq) + 1;
            const std::size_t valueEnd = xml.find('"', eq + 2);
            row[xml.substr(nameStart, eq - nameStart)] = DecodeXmlEntities(xml.substr(eq + 2, valueEnd - eq - 2));
            // The search resumes after the closing quote, so blanks inside a value do not start a
            // name.
            pos = valueEnd + 1;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// One column of a sample table, listed in stored order; the stored offsets are computed from this
// list.
struct SampleColumn {
    const char* name;  // attribute name in the truth file
    std::uint8_t type;
    std::uint16_t length;
};

// A sample table to check: its truth file, its relation id, and its columns in stored order, the
// first being the key that is looked up in the truth file.
struct SampleTable {
    const char* truthFile;
    std::uint32_t relationId;  // in dbdemos.gdb
    std::vector<SampleColumn> columns;
};

// Truth texts of a dateTime attribute ("19880503T12:00:00000") in both forms.
void ExpectedStamp(const std::string& truth, std::string& preview, std::string& literal)
{
    // Example: 19880503T12:00:00000 gives the date 05/03/1988, hour 12, and :00:00 from characters
    // 11 to 16. The preview is 05/03/1988 12:00:00 PM and the literal is '05/03/1988 12:00:00'. An
    // 8-character truth holds only the date.
    const std::string date = truth.substr(4, 2) + "/" + truth.substr(6, 2) + "/" + truth.substr(0, 4);
    if (truth.size() == 8) {
        preview = date + " ";
        literal = "'" + date + " 00:00:00'";
        return;
    }
    const int hour = std::stoi(truth.substr(9, 2));
    const std::string minutesSeconds = truth.substr(11, 6);
    // Hours 0 and 12 both show as 12 on the 12-hour clock, while the literal keeps the 24-hour
    // value unpadded.
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    preview = date + " " + std::to_string(hour12) + minutesSeconds + (hour < 12 ? " AM" : " PM");
    literal = "'" + date + " " + std::to_string(hour) + minutesSeconds + "'";
}

TEST(ValueDecoder, DemoDatabaseRecordsMatchTheirKnownContent)
{
    const std::filesystem::path samples = RAVELIN_SAMPLES_DIR;
    const std::filesystem::path file = samples / "ods16" / "dbdemos.gdb";
    // Skipped, not failed, when the sample file is absent.
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "sample databases not present";
    ASSERT_TRUE(ods::SetCodePage("WIN1252"));
    const std::vector<std::byte> database = ReadWholeFile(file);
    constexpr std::size_t kPageSize = 4096;

    // Columns are listed in stored order with the key first. Every type here except VARCHAR is
    // 4-byte aligned in the computation below.
    const SampleTable tables[] = {
        {"orders.xml", 140,
         {{"OrderNo", tc::kTypeDouble, 8},        {"CustNo", tc::kTypeDouble, 8},
          {"SaleDate", tc::kTypeTimestamp, 8},    {"ShipDate", tc::kTypeTimestamp, 8},
          {"EmpNo", tc::kTypeInteger, 4},         {"ShipToContact", tc::kTypeVarchar, 20},
          {"ShipToAddr1", tc::kTypeVarchar, 30},  {"ShipToAddr2", tc::kTypeVarchar, 30},
          {"ShipToCity", tc::kTypeVarchar, 15},   {"ShipToState", tc::kTypeVarchar, 20},
          {"ShipToZip", tc::kTypeVarchar, 10},    {"ShipToCountry", tc::kTypeVarchar, 20},
          {"ShipToPhone", tc::kTypeVarchar, 15},  {"ShipVIA", tc::kTypeVarchar, 7},
          {"PO", tc::kTypeVarchar, 15},           {"Terms", tc::kTypeVarchar, 6},
          {"PaymentMethod", tc::kTypeVarchar, 7}, {"ItemsTotal", tc::kTypeDouble, 8},
          {"TaxRate", tc::kTypeDouble, 8},        {"Freight", tc::kTypeDouble, 8},
          {"AmountPaid", tc::kTypeDouble, 8}}},
        {"customer.xml", 132,
         {{"CustNo", tc::kTypeDouble, 8},   {"Company", tc::kTypeVarchar, 30}, {"Addr1", tc::kTypeVarchar, 30},
          {"Addr2", tc::kTypeVarchar, 30},  {"City", tc::kTypeVarchar, 15},    {"State", tc::kTypeVarchar, 20},
          {"Zip", tc::kTypeVarchar, 10},    {"Country", tc::kTypeVarchar, 20}, {"Phone", tc::kTypeVarchar, 15},
          {"FAX", tc::kTypeVarchar, 15},    {"TaxRate", tc::kTypeDouble, 8},   {"Contact", tc::kTypeVarchar, 20},
          {"LastInvoiceDate", tc::kTypeTimestamp, 8}}},
        {"employee.xml", 133,
         {{"EmpNo", tc::kTypeInteger, 4},
          {"LastName", tc::kTypeVarchar, 20},
          {"FirstName", tc::kTypeVarchar, 15},
          {"PhoneExt", tc::kTypeVarchar, 4},
          {"HireDate", tc::kTypeTimestamp, 8},
          {"Salary", tc::kTypeDouble, 8}}},
    };

    for (const SampleTable& table : tables) {
        SCOPED_TRACE(table.truthFile);
        const auto truthRows = ReadTruthRows(samples / "truth" / table.truthFile);
        ASSERT_FALSE(truthRows.empty());
        std::map<std::string, const std::map<std::string, std::string>*> truthByKey;
        // Truth rows are indexed by the key column's truth text, which the decoded preview of the
        // key must match exactly.
        for (const auto& row : truthRows)
            truthByKey[row.at(table.columns[0].name)] = &row;

        // Column offsets in the decompressed data: the null flags take 4
        // bytes; a VARCHAR starts on an even offset, the other types here on
        // a multiple of 4.
        std::vector<std::size_t> offsets;
        // Offsets start after the 4 null-flag bytes. In orders, OrderNo is at 4, CustNo at 12, the
        // two timestamps at 20 and 28, EmpNo at 36 and ShipToContact at 40. Its 22 bytes end at
        // 62, which is already even, so ShipToAddr1 starts at 62.
        std::size_t offset = 4;
        for (const SampleColumn& column : table.columns) {
            const std::size_t align = column.type == tc::kTypeVarchar ? 2 : 4;
            // Rounds up to the alignment: (62 + 3) / 4 * 4 gives 64 for a 4-byte type, while a
            // VARCHAR stays at 62.
            offset = (offset + align - 1) / align * align;
            offsets.push_back(offset);
            offset += FieldStorageSize(Column(column.type, column.length));
        }
        // The record length is the end of the last column, and each record is expanded to that
        // size.
        const std::size_t recordLength = offset;

        ods::RecordImage image;
        std::size_t recordsChecked = 0;
        for (std::size_t page = 0; page < database.size() / kPageSize; ++page) {
            const std::span<const std::byte> bytes(database.data() + page * kPageSize, kPageSize);
            // A page is taken only when its first byte is 5 and the word at offset 20 is this
            // table's relation id. The word at 22 gives the slot count, and slot n's offset and
            // size words start at 24 + 4n.
            if (std::to_integer<unsigned>(bytes[0]) != 5 || Word(bytes, 20) != table.relationId)
                continue;
            const unsigned slots = Word(bytes, 22);
            for (unsigned slot = 0; slot < slots; ++slot) {
                const unsigned recordOffset = Word(bytes, 24 + 4 * slot);
                const unsigned recordSize = Word(bytes, 26 + 4 * slot);
                // Skips empty slots (offset 0), slots that run past the page, and records no
                // longer than the 13 bytes skipped before expansion.
                if (recordOffset == 0 || recordOffset + recordSize > kPageSize || recordSize <= 13)
                    continue;
                const auto record = bytes.subspan(recordOffset, recordSize);
                if (std::to_integer<unsigned>(record[10]) != 0)
                    continue;  // fragments are not part of this check
                // Expands the bytes after the first 13 into an image of recordLength bytes;
                // complete() must hold before any field is read from it.
                image.Expand(record.subspan(13), recordLength);
                ASSERT_TRUE(image.complete());

                const COLUMN keyColumn = Column(table.columns[0].type, table.columns[0].length);
                // The key is decoded in Preview mode, and every stored record must find its row in
                // the truth file.
                const std::string key = DecodeFieldValue(image.Field(offsets[0], FieldStorageSize(keyColumn)), keyColumn,
                                                         Options(OutputMode::Preview))
                                            .text;
                ASSERT_TRUE(truthByKey.count(key)) << key;
                const auto& truth = *truthByKey[key];
                ++recordsChecked;

                // Reads three bytes of the null flags. Their 24 bits cover the at most 21 columns
                // here, with bit i for column i.
                const std::uint32_t nullFlags = static_cast<std::uint32_t>(std::to_integer<unsigned>(image.bytes()[0])) |
                                                (std::to_integer<std::uint32_t>(image.bytes()[1]) << 8) |
                                                (std::to_integer<std::uint32_t>(image.bytes()[2]) << 16);
                for (std::size_t i = 0; i < table.columns.size(); ++i) {
                    const SampleColumn& sample = table.columns[i];
                    SCOPED_TRACE(key + " " + sample.name);
                    const auto expected = truth.find(sample.name);
                    const bool isNull = (nullFlags >> i) & 1u;
                    // A set flag must match an attribute that is missing from the truth row, and a
                    // clear flag an attribute that is present.
                    ASSERT_EQ(isNull, expected == truth.end());
                    if (isNull)
                        continue;
                    const COLUMN column = Column(sample.type, sample.length);
                    const auto field = image.Field(offsets[i], FieldStorageSize(column));
                    const FieldValue preview = DecodeFieldValue(field, column, Options(OutputMode::Preview));
                    const FieldValue repair = DecodeFieldValue(field, column, Options(OutputMode::Repair));
                    const std::string literal = InsertValueText(sample.type, repair);
                    ASSERT_FALSE(preview.damaged);
                    if (sample.type == tc::kTypeDouble) {
                        // The truth file rounds to 15 or 16 digits; the
                        // decoder keeps every digit the stored value has.
                        const double truthValue = std::stod(expected->second);
                        double decoded = 0;
                        std::from_chars(preview.text.data(), preview.text.data() + preview.text.size(), decoded);
                        // The tolerance is 1e-9 relative, or 1e-9 absolute for values below 1. The
                        // literal must equal the preview text exactly.
                        EXPECT_NEAR(decoded, truthValue, 1e-9 * std::max(1.0, std::fabs(truthValue)));
                        EXPECT_EQ(literal, preview.text);
                    } else if (sample.type == tc::kTypeTimestamp) {
                        std::string previewText, literalText;
                        ExpectedStamp(expected->second, previewText, literalText);
                        EXPECT_EQ(preview.text, previewText);
                        EXPECT_EQ(literal, literalText);
                    } else if (sample.type == tc::kTypeVarchar) {
                        // Builds the expected literal by doubling each apostrophe of the truth
                        // text.
                        std::string quoted = "'";
                        for (char c : expected->second)
                            quoted += c == '\'' ? std::string("''") : std::string(1, c);
                        EXPECT_EQ(preview.text, expected->second);
                        EXPECT_EQ(literal, quoted + "'");
                    } else {
                        // The INTEGER columns compare as plain text in both forms.
                        EXPECT_EQ(preview.text, expected->second);
                        EXPECT_EQ(literal, expected->second);
                    }
                }
            }
        }
        // Every truth row must be met by a checked record, so a page or slot that the walk skipped
        // shows up here as a short count.
        EXPECT_EQ(recordsChecked, truthRows.size());
    }
}

// The SALES table of the ODS 15 employee sample stores its fields in an order
// of its own; the offsets below are those of that file's records. The
// expected texts follow the table's data script, except for the years: the
// file holds the same months and days nineteen years later.
TEST(ValueDecoder, EmployeeSalesRecordsMatchTheirDataScript)
{
    const std::filesystem::path file = std::filesystem::path(RAVELIN_SAMPLES_DIR) / "ods15" / "EMPLOYEE.GDB";
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "sample databases not present";
    ASSERT_TRUE(ods::SetCodePage("WIN1252"));
    const std::vector<std::byte> database = ReadWholeFile(file);
    constexpr std::size_t kPageSize = 1024;
    constexpr std::uint32_t kSalesRelation = 137;
    // This table's records expand to 79 bytes. The column offsets below are given in that image
    // rather than computed.
    constexpr std::size_t kRecordLength = 79;

    struct StoredColumn {
        const char* name;
        std::uint8_t type;
        std::uint16_t length;
        std::uint16_t scale;
        std::size_t offset;
    };
    const StoredColumn columns[] = {
        {"ship_date", tc::kTypeTimestamp, 8, 0, 12},   {"order_date", tc::kTypeTimestamp, 8, 0, 20},
        {"po_number", tc::kTypeChar, 8, 0, 28},        {"discount", tc::kTypeFloat, 4, 0, 36},
        {"total_value", tc::kTypeDecimal, 4, 2, 40},   {"qty_ordered", tc::kTypeInteger, 4, 0, 44},
        {"cust_no", tc::kTypeInteger, 4, 0, 48},       {"item_type", tc::kTypeVarchar, 12, 0, 52},
        {"sales_rep", tc::kTypeSmallint, 2, 0, 66},    {"paid", tc::kTypeChar, 1, 0, 68},
        {"order_status", tc::kTypeVarchar, 7, 0, 70},
    };
    // Preview texts per record, in the order of columns above.
    const std::vector<std::vector<std::string>> expected = {
        {"03/05/2010 ", "03/04/2010 ", "V91E0210", "0.100000", "5000.00", "10", "1004", "hardware", "11", "y",
         "shipped"},
        {"08/20/2012 ", "08/20/2012 ", "V93J3100", "0.100000", "18000.40", "16", "1010", "software", "118", "y",
         "shipped"},
        {"08/16/2012 ", "08/16/2012 ", "V9324320", "1.000000", "0", "1", "1001", "software", "127", "y", "shipped"},
        {"02/10/2013 ", "02/07/2013 ", "V9427029", "0", "422210.97", "17", "1001", "hardware", "127", "n",
         "shipped"},
        {"01/01/2013 ", "12/27/2012 ", "V9336100", "0.050000", "14850.00", "150", "1002", "software", "11", "n",
         "waiting"},
        {"10/28/2012 ", "10/27/2012 ", "V93S4702", "0", "120000.00", "4", "1011", "hardware", "121", "y",
         "shipped"},
    };

    // Copies of the record images keyed by the po_number preview text, so each row of expected can
    // be found by its number.
    std::map<std::string, std::vector<std::byte>> recordsByNumber;
    ods::RecordImage image;
    for (std::size_t page = 0; page < database.size() / kPageSize; ++page) {
        const std::span<const std::byte> bytes(database.data() + page * kPageSize, kPageSize);
        if (std::to_integer<unsigned>(bytes[0]) != 5 || Word(bytes, 20) != kSalesRelation)
            continue;
        for (unsigned slot = 0; slot < Word(bytes, 22); ++slot) {
            const unsigned offset = Word(bytes, 24 + 4 * slot);
            const unsigned size = Word(bytes, 26 + 4 * slot);
            // The same page and slot tests as the demo check; the byte at offset + 10 must be
            // zero, as there.
            if (offset == 0 || offset + size > kPageSize || size <= 13 || std::to_integer<unsigned>(bytes[offset + 10]) != 0)
                continue;
            image.Expand(bytes.subspan(offset + 13, size - 13), kRecordLength);
            ASSERT_TRUE(image.complete());
            const COLUMN number = Column(tc::kTypeChar, 8);
            // The bytes are copied because image is expanded again for the next slot.
            recordsByNumber[DecodeFieldValue(image.Field(28, 8), number, Options(OutputMode::Preview)).text] =
                std::vector<std::byte>(image.bytes().begin(), image.bytes().end());
        }
    }
    // 33 distinct numbers, so every record was found and none overwrote another.
    ASSERT_EQ(recordsByNumber.size(), 33u);

    for (const auto& row : expected) {
        SCOPED_TRACE(row[2]);
        ASSERT_TRUE(recordsByNumber.count(row[2]));
        const std::span<const std::byte> record = recordsByNumber[row[2]];
        // Each listed record has every column decoded at its fixed offset. The all-zero FLOAT and
        // DECIMAL fields preview as 0.
        for (std::size_t i = 0; i < std::size(columns); ++i) {
            const StoredColumn& stored = columns[i];
            SCOPED_TRACE(stored.name);
            const COLUMN column = Column(stored.type, stored.length, stored.scale);
            const auto field = record.subspan(stored.offset, FieldStorageSize(column));
            EXPECT_EQ(DecodeFieldValue(field, column, Options(OutputMode::Preview)).text, row[i]);
        }
    }
    // The repair forms of the first record.
    const std::span<const std::byte> first = recordsByNumber["V91E0210"];
    // Indexes into columns: 0 ship_date, 2 po_number, 3 discount, 4 total_value, 8 sales_rep and 9
    // paid. CHAR values come out quoted, FLOAT keeps six decimals and DECIMAL keeps its two.
    const std::pair<std::size_t, const char*> literals[] = {
        {0, "'03/05/2010 00:00:00'"}, {2, "'V91E0210'"}, {3, "0.100000"}, {4, "5000.00"}, {8, "11"}, {9, "'y'"},
    };
    for (const auto& [index, literal] : literals) {
        const StoredColumn& stored = columns[index];
        SCOPED_TRACE(stored.name);
        const COLUMN column = Column(stored.type, stored.length, stored.scale);
        const FieldValue value =
            DecodeFieldValue(first.subspan(stored.offset, FieldStorageSize(column)), column, Options(OutputMode::Repair));
        EXPECT_EQ(InsertValueText(stored.type, value), literal);
    }
}

}  // namespace
}  // namespace ravelin::extract
