// SPDX-License-Identifier: GPL-3.0-or-later
// The committed meter images, read as files: format, one colour per row, the anchor rows, the
// dimming of the dark image and even steps between anchors.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Rgb {
    int r;
    int g;
    int b;
    int operator[](int c) const { return c == 0 ? r : c == 1 ? g : b; }
    bool operator==(const Rgb&) const = default;
};

std::uint32_t U32(const std::vector<unsigned char>& d, std::size_t at)
{
    std::uint32_t v = 0;
    for (std::size_t i = 4; i-- > 0;)
        v = v << 8 | d[at + i];
    return v;
}
int I32(const std::vector<unsigned char>& d, std::size_t at)
{
    return static_cast<int>(static_cast<std::int32_t>(U32(d, at)));
}
unsigned U16(const std::vector<unsigned char>& d, std::size_t at)
{
    return static_cast<unsigned>(d[at] | d[at + 1] << 8);
}

constexpr int kWidth = 25;
constexpr int kHeight = 100;

// Rows top first; fails the test on a malformed file or a row of more than one colour.
std::vector<Rgb> ReadRows(const std::string& name)
{
    std::ifstream in(std::string(METER_RES_DIR) + "/" + name, std::ios::binary);
    std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)), {});
    std::vector<Rgb> rows;
    if (d.size() < 54) {
        ADD_FAILURE() << name << ": " << d.size() << " bytes";
        return rows;
    }
    EXPECT_EQ(d[0], 'B');
    EXPECT_EQ(d[1], 'M');
    EXPECT_EQ(U32(d, 2), d.size());
    const std::uint32_t offBits = U32(d, 10);
    EXPECT_EQ(U32(d, 14), 40u) << "BITMAPINFOHEADER";
    EXPECT_EQ(I32(d, 18), kWidth);
    const int height = I32(d, 22);
    EXPECT_EQ(std::abs(height), kHeight);
    EXPECT_EQ(U16(d, 26), 1u) << "planes";
    EXPECT_EQ(U16(d, 28), 24u) << "bits per pixel";
    EXPECT_EQ(U32(d, 30), 0u) << "compression";
    const std::size_t stride = (kWidth * 3 + 3) & ~std::size_t{3};
    if (std::abs(height) != kHeight || offBits + stride * kHeight > d.size()) {
        ADD_FAILURE() << name << ": pixel data out of the file";
        return rows;
    }
    for (int y = 0; y < kHeight; ++y) {
        const int fileRow = height > 0 ? kHeight - 1 - y : y;
        const std::size_t at = offBits + stride * static_cast<std::size_t>(fileRow);
        const Rgb first{d[at + 2], d[at + 1], d[at]};
        for (int x = 1; x < kWidth; ++x) {
            const std::size_t p = at + 3 * static_cast<std::size_t>(x);
            EXPECT_EQ((Rgb{d[p + 2], d[p + 1], d[p]}), first) << name << " row " << y << " x " << x;
        }
        rows.push_back(first);
    }
    return rows;
}

struct Anchor {
    int nRow;
    Rgb lit;
    Rgb dark;
};
const Anchor kAnchors[] = {
    {0, {254, 7, 0}, {135, 35, 33}},      {12, {254, 238, 0}, {135, 129, 33}},
    {13, {251, 254, 0}, {134, 135, 33}},  {31, {57, 205, 49}, {56, 115, 52}},
    {32, {50, 203, 50}, {53, 114, 53}},   {45, {50, 203, 50}, {53, 114, 53}},
    {67, {1, 154, 50}, {33, 95, 53}},     {68, {0, 151, 50}, {33, 93, 53}},
    {99, {0, 102, 51}, {33, 74, 53}},
};

class MeterImages : public ::testing::Test {
protected:
    void SetUp() override
    {
        lit = ReadRows("132.bmp");
        dark = ReadRows("133.bmp");
        ASSERT_EQ(lit.size(), static_cast<std::size_t>(kHeight));
        ASSERT_EQ(dark.size(), static_cast<std::size_t>(kHeight));
    }
    std::vector<Rgb> lit;
    std::vector<Rgb> dark;
};

TEST_F(MeterImages, AnchorRowsHaveTheirColours)
{
    for (const Anchor& a : kAnchors) {
        EXPECT_EQ(lit[a.nRow], a.lit) << "lit row " << a.nRow;
        EXPECT_EQ(dark[a.nRow], a.dark) << "dark row " << a.nRow;
    }
    for (int y = 32; y <= 45; ++y)
        EXPECT_EQ(lit[y], (Rgb{50, 203, 50})) << "lit row " << y;
}

TEST_F(MeterImages, DarkIsTheLitImageDimmed)
{
    for (int y = 0; y < kHeight; ++y)
        for (int c = 0; c < 3; ++c)
            EXPECT_LE(std::fabs(dark[y][c] - (0.4 * lit[y][c] + 33)), 1.0)
                << "row " << y << " channel " << c;
}

// Between two anchors every channel moves one way, in steps that differ by at most 1.
TEST_F(MeterImages, ChannelsStepEvenlyBetweenAnchors)
{
    for (const std::vector<Rgb>* image : {&lit, &dark}) {
        for (std::size_t i = 0; i + 1 < std::size(kAnchors); ++i) {
            const int y0 = kAnchors[i].nRow;
            const int y1 = kAnchors[i + 1].nRow;
            for (int c = 0; c < 3; ++c) {
                const double slope =
                    static_cast<double>((*image)[y1][c] - (*image)[y0][c]) / (y1 - y0);
                for (int y = y0; y <= y1; ++y) {
                    const double want = (*image)[y0][c] + slope * (y - y0);
                    EXPECT_LE(std::fabs((*image)[y][c] - want), 0.5)
                        << (image == &lit ? "lit" : "dark") << " row " << y << " channel " << c;
                }
            }
        }
    }
}

}   // namespace
