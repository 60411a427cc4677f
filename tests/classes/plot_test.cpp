// EPS line plots of the curves held in a complex array.
#include "fcarray.h"
#include "eps_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Points = std::vector<std::pair<float, float>>;

// A plot array with one curve per entry; column 0 of each curve holds its
// point count and dash length, unused elements stay zero.
FCarray curves(std::initializer_list<std::pair<Points, int>> list) {
    // The longest curve fixes the first dimension, with one element more for the header; the
    // second dimension is the number of curves. kThree alone gives a 4x1 array, the size quoted by
    // the failed write test below.
    std::size_t longest = 0;
    for (const auto& c : list)
        longest = std::max(longest, c.first.size());
    FCarray a(static_cast<int>(longest) + 1, static_cast<int>(list.size()), "plotdata");
    int d = 0;
    for (const auto& [points, dash] : list) {
        // The header goes in as one complex element: point count in the real part, dash length in
        // the imaginary part.
        a.setel(0, d, static_cast<float>(points.size()), static_cast<float>(dash));
        // Point i lands at element i + 1, x as real and y as imaginary part, since element 0 is
        // taken by the header. In kThree the point (1, 2) is therefore element 2.
        for (std::size_t i = 0; i < points.size(); ++i)
            a.setel(static_cast<int>(i) + 1, d, points[i].first, points[i].second);
        ++d;
    }
    return a;
}

// getline drops the newline, and a final newline adds no empty entry, so two texts that differ
// just in their last newline split into equal lists.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// A piece may span several lines; its embedded newlines then also prove that those lines follow
// each other directly.
bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// Every plot a test writes must also open in Ghostscript.
void expectRenders(const std::string& eps) {
    // Without Ghostscript this check passes silently, and the comparisons of the file's text are
    // all that is left.
    if (!gs::available())
        return;
    // The output name is the plot's own name plus .png, so it stays in the same temporary
    // directory.
    const gs::Result r = gs::render(eps, eps + ".png");
    EXPECT_TRUE(r.ok) << eps << ":\n" << r.log;
}

using Lines = std::array<const char*, 5>;
// A blank title line is a single space, not a null pointer: plot_eps refuses null texts, as the
// tests of the refusals show.
const Lines kBlank = {" ", " ", " ", " ", " "};

// Plots a with the axis labels and title given (further title lines blank
// unless given), checks that Ghostscript opens the file and returns its text.
std::string plotted(const FCarray& a, const std::string& eps, const Lines& more = kBlank,
                    const char* xlabel = "x", const char* ylabel = "y", const char* title = "Title") {
    a.plot_eps(xlabel, ylabel, title, more[0], more[1], more[2], more[3], more[4], eps.c_str());
    expectRenders(eps);
    return slurp(eps);
}

// The file of three points (0, 0), (1, 2), (2, 4), title "Title", axes "x"
// and "y", no further title lines: the listing piece by piece.
const char* const kThreePointPlot =
    "%!PS-Adobe-3.0 EPSF-3.0 \n"
    "%%BoundingBox: 40 60 510 551 \n"
    "%%EndComments \n"
    "/temp 4 string def \n"
    "/inch { 72 mul } def \n"
    "/centerit {\n dup \n stringwidth pop 2 div \n"
    "4 -1 roll exch sub \n 3 -1 roll moveto \n "
    " show \n } def \n"
    "/rightit {\n dup \n stringwidth pop  \n"
    "4 -1 roll exch sub \n 3 -1 roll moveto \n "
    " show \n } def \n"
    "%%EndProlog \n"
    " \n"
    "100 100 translate \n"
    "100 -5 moveto \n"
    "100 400 lineto \n"
    "200 -5 moveto \n"
    "200 400 lineto \n"
    "300 -5 moveto \n"
    "300 400 lineto \n"
    "-5 100 moveto \n"
    "400 100 lineto \n"
    "-5 200 moveto \n"
    "400 200 lineto \n"
    "-5 300 moveto \n"
    "400 300 lineto \n"
    "0.95 setgray \n"
    "stroke \n"
    "0.0 setgray \n"
    "-5 0 moveto \n"
    "400 0 lineto \n"
    "0 -5 moveto \n"
    "0 400 lineto \n"
    "400 -5 moveto \n"
    "400 400 lineto \n"
    "-5 400 lineto \n"
    "stroke \n"
    "/Helvetica findfont \n"
    "14 scalefont \n"
    "setfont \n"
    "200 -40  \n"
    "( x ) centerit \n"
    "200 -15 \n"
    "( 1.0 ) centerit \n"
    "400 -15 \n"
    "( 2.0 ) rightit \n"
    "0 -15 moveto \n"
    "( 0.0 ) show \n"
    "90 rotate  \n"
    "200 40 \n"
    "( y ) centerit \n"
    "-90 rotate  \n"
    "90 rotate  \n"
    "200 15  \n"
    "( 2.0 ) centerit \n"
    "-90 rotate  \n"
    "90 rotate  \n"
    "400 15  \n"
    "( 4.0 ) rightit \n"
    "-90 rotate  \n"
    "-15 0 moveto \n"
    "90 rotate  \n"
    "( 0.0 ) show \n"
    "-90 rotate  \n"
    "/Helvetica findfont \n"
    "18 scalefont \n"
    "setfont \n"
    "200 421  \n"
    "( Title ) centerit \n"
    "/Helvetica findfont \n"
    "14 scalefont \n"
    "setfont \n"
    "stroke \n"
    " \n"
    " \n"
    "0.00 0.00 moveto \n"
    "200.00 200.00 lineto \n"
    "400.00 400.00 lineto \n"
    "stroke \n"
    " \n"
    "showpage \n"
    "%%EOF\n";

// Both axes of the plot are 400 units long. With x running from 0 to 2 and y from 0 to 4, the
// points fall on (0, 0), (200, 200) and (400, 400), which are the path lines at the end of the
// listing.
const Points kThree = {{0, 0}, {1, 2}, {2, 4}};

}  // namespace

TEST(PlotEps, ThreePointPlotMatchesTheListingLineForLine) {
    TempDir dir;
    const FCarray a = curves({{kThree, 0}});
    const std::string eps = dir.file("three.eps");
    // The capture has to exist before the call, because a plot that succeeds must print nothing.
    CoutCapture out;
    a.plot_eps("x", "y", "Title", " ", " ", " ", " ", " ", eps.c_str());
    EXPECT_EQ(out.str(), "");
    const std::vector<std::string> want = lines(kThreePointPlot), got = lines(slurp(eps));
    // This must stop the test on a mismatch, since the loop below indexes got by the length of
    // want.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
    // Comparing the whole text as well catches what lines() cannot see, such as a missing newline
    // after the EOF mark.
    EXPECT_EQ(slurp(eps), kThreePointPlot);
    expectRenders(eps);
}

TEST(PlotEps, FourTextFormIsTheEightTextFormWithBlankLines) {
    TempDir dir;
    FCarray a = curves({{kThree, 0}});
    const std::string four = dir.file("four.eps"), eight = dir.file("eight.eps");
    a.plot_eps("x", "y", "Title", "second line", four.c_str());
    a.plot_eps("x", "y", "Title", "second line", " ", " ", " ", " ", eight.c_str());
    EXPECT_EQ(slurp(four), slurp(eight));
    // One title line that isn't blank raises the top of the box by 17 units, from the 551 of the
    // plain listing to 568.
    EXPECT_TRUE(contains(slurp(four), "%%BoundingBox: 40 60 510 568 \n"));
    EXPECT_STREQ(a.name(), "plotdata");  // the array is not changed
    expectRenders(four);
}

TEST(PlotEps, AdditionalTitleLinesRaiseTheTitleBlock) {
    TempDir dir;
    const FCarray a = curves({{kThree, 0}});
    const std::string eps = dir.file("titles.eps");
    // Two of the five lines carry text, and the blank between them takes no room. The box top
    // becomes 551 + 2 * 17 = 585. The last line stays at height 421, where a lone title would
    // stand, and the others stack above it in steps of 17: 438 for "first", 455 for the title.
    const std::string text = plotted(a, eps, {"first", " ", "second", " ", " "});
    EXPECT_TRUE(contains(text, "%%BoundingBox: 40 60 510 585 \n"));
    EXPECT_TRUE(contains(text, "200 455  \n( Title ) centerit \n"));
    EXPECT_TRUE(contains(text, "200 438  \n( first ) centerit \n"));
    EXPECT_TRUE(contains(text, "200 421  \n( second ) centerit \n"));
    // A blank line that was printed anyway would show up as three spaces between the parentheses:
    // the blank itself and the padding on either side.
    EXPECT_FALSE(contains(text, "(   ) centerit"));
}

TEST(PlotEps, CurvesAreStrokedInOrderAndDashesStayInForce) {
    TempDir dir;
    // The first curve asks for dash length 3, the second for 0. Both share one range, x from 0 to
    // 2 and y from 0 to 4, so (2, 0) maps to (400, 0) and (0, 4) to (0, 400).
    const FCarray a = curves({{kThree, 3}, {{{2, 0}, {0, 4}}, 0}});
    const std::string eps = dir.file("dash.eps");
    const std::string text = plotted(a, eps);
    // The dash pattern comes after the path and before its stroke. A dash length of 0 writes no
    // setdash at all, so the second curve is still drawn with the pattern of the first.
    EXPECT_TRUE(contains(text, "0.00 0.00 moveto \n200.00 200.00 lineto \n400.00 400.00 lineto \n"
                               "[ 3 3 ] 0 setdash \nstroke \n"
                               "400.00 0.00 moveto \n0.00 400.00 lineto \nstroke \n \nshowpage \n"));
}

// Range ends round outward to two digits, and the mean magnitude of the two
// ends chooses the decimals of the axis numbers.
TEST(PlotEps, AxisNumbersFollowTheRoundedRangeAndItsDecimals) {
    // lo and hi are the x range of the data; the strings are the numbers expected at the middle,
    // the right end and the left end of the axis.
    struct Case {
        float lo, hi;
        const char *mid, *max, *min;
    };
    // Take 0 to 19.5: the upper end rounds up to 20, the mean magnitude is 10, and no decimals are
    // printed. For -250 to -3.14 the upper end rounds up to -3.1, so the middle is -126.55,
    // printed as -127, and the end itself as -3. Fixed notation still holds at a mean magnitude of
    // 0.00019; at 0.000095 the numbers have turned to exponents.
    const Case cases[] = {
        {0.0f, 2.0f, "1.0", "2.0", "0.0"},
        {0.0f, 19.5f, "10", "20", "0"},
        {0.0f, 3.14f, "1.6", "3.2", "0.0"},
        {-3.14f, 3.14f, "0.0", "3.2", "-3.2"},
        {0.0f, 0.38f, "0.19", "0.38", "0.00"},
        {0.0f, 0.0472f, "0.024", "0.048", "0.000"},
        {0.0f, 0.00195f, "0.0010", "0.0020", "0.0000"},
        {0.0f, 0.000375f, "0.00019", "0.00038", "0.00000"},
        {0.0f, 0.000185f, "9.50e-005", "1.90e-004", "0.00e+000"},
        {0.0f, 0.0000185f, "9.50e-006", "1.90e-005", "0.00e+000"},
        {0.0f, 0.00000185f, "9.50e-007", "1.90e-006", "0.00e+000"},
        {1.0f, 3.14f, "2.1", "3.2", "1.0"},
        {-250.0f, -3.14f, "-127", "-3", "-250"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // Two points are enough to set the range, and y keeps to 0 and 1 so that just the x axis
        // changes from case to case.
        const FCarray a = curves({{{{c.lo, 0}, {c.hi, 1}}, 0}});
        const std::string eps = dir.file("axis.eps");
        const std::string text = plotted(a, eps);
        SCOPED_TRACE(std::to_string(c.lo) + " .. " + std::to_string(c.hi));
        // The position written ahead of each number is part of the match, so a correct number at
        // the wrong end of the axis fails.
        EXPECT_TRUE(contains(text, std::string("200 -15 \n( ") + c.mid + " ) centerit \n")) << text;
        EXPECT_TRUE(contains(text, std::string("400 -15 \n( ") + c.max + " ) rightit \n"));
        EXPECT_TRUE(contains(text, std::string("0 -15 moveto \n( ") + c.min + " ) show \n"));
    }
}

TEST(PlotEps, SmallYRangeWritesExponentsWithThreeDigitsAlsoInThePath) {
    TempDir dir;
    // The upper end 0.0000295 rounds up to 0.00003 and the mean magnitude is 0.000015, small
    // enough for exponents.
    const FCarray a = curves({{{{0, 0}, {1, 0.0000295f}}, 0}});
    const std::string eps = dir.file("exp.eps");
    const std::string text = plotted(a, eps);
    EXPECT_TRUE(contains(text, "200 15  \n( 1.50e-005 ) centerit \n"));
    EXPECT_TRUE(contains(text, "400 15  \n( 3.00e-005 ) rightit \n"));
    EXPECT_TRUE(contains(text, "( 0.00e+000 ) show \n"));
    // The curve's end lies at 0.0000295 / 0.00003 * 400 = 393.3, just below the top because of the
    // rounded range. The x coordinates of the path take the exponent form too, although the x
    // range is an ordinary 0 to 1.
    EXPECT_TRUE(contains(text, "0.00e+000 0.00e+000 moveto \n4.00e+002 3.93e+002 lineto \n"));
}

TEST(PlotEps, LabelsCannotBreakThePostScriptString) {
    TempDir dir;
    const FCarray a = curves({{kThree, 0}});
    const std::string eps = dir.file("paren.eps");
    // After C++ unescaping, the y label ends in a single backslash. Unescaped, it could swallow
    // the character after it, and a lone parenthesis would leave the PostScript string unbalanced.
    const std::string text = plotted(a, eps, kBlank, "f(x", "y) \\", "(Title)");
    EXPECT_TRUE(contains(text, "( f\\(x ) centerit \n"));
    EXPECT_TRUE(contains(text, "( y\\) \\\\ ) centerit \n"));
    EXPECT_TRUE(contains(text, "( \\(Title\\) ) centerit \n"));
}

TEST(PlotEps, RejectedPlotsWriteTheirMessageAndNoFile) {
    TempDir dir;
    const std::string eps = dir.file("none.eps");
    const FCarray good = curves({{kThree, 0}});
    // All three points have x = 1, so the x range has no width to scale by, while the y range is
    // fine.
    const FCarray flat = curves({{{{1, 0}, {1, 2}, {1, 4}}, 0}});
    FCarray toolong = curves({{kThree, 0}});
    toolong.setel(0, 0, 4.0f, 0.0f);  // one point more than the array holds
    struct Case {
        const FCarray* a;
        const char* text;
        const char* name;
        std::string message;
    };
    // The 8 is the length of "plotdata", the name that curves() gives its arrays.
    const std::string nameline = "stringlength=8 name=plotdata\n";
    // In toolong the header claims 4 points, but a first dimension of 4 has room for the header
    // and 3 points. The other cases are a null label, an empty file name and a null file name.
    const Case cases[] = {
        {&flat, "x", eps.c_str(), "** err1 in FCarray::plot_eps( ... )\n"},
        {&good, nullptr, eps.c_str(), "bad argument in FCarray::plot_eps( 4 titles )\n" + nameline},
        {&good, "x", "", "bad argument in FCarray::plot_eps( 4 titles )\n" + nameline},
        {&good, "x", nullptr, "bad argument in FCarray::plot_eps( 4 titles )\n" + nameline},
        {&toolong, "x", eps.c_str(),
         "bad point count in FCarray::plot_eps( 4 titles )\ncurve=0 n=4 FCaxdim=4\n"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh capture, so that its message is compared alone and not with those
        // of earlier cases.
        CoutCapture out;
        c.a->plot_eps(c.text, "y", "Title", " ", " ", " ", " ", " ", c.name);
        EXPECT_EQ(out.str(), c.message);
        EXPECT_FALSE(std::filesystem::exists(eps));
    }
    CoutCapture out;
    // The short form reports under its own name, "2 titles", so its checks are tested separately
    // from those of the long form.
    toolong.plot_eps("x", "y", "Title", " ", eps.c_str());
    EXPECT_EQ(out.str(), "bad point count in FCarray::plot_eps( 2 titles )\ncurve=0 n=4 FCaxdim=4\n");
    out.clear();
    good.plot_eps("x", nullptr, "Title", " ", eps.c_str());
    EXPECT_EQ(out.str(), "bad argument in FCarray::plot_eps( 2 titles )\n" + nameline);
    EXPECT_FALSE(std::filesystem::exists(eps));
}

TEST(PlotEps, ArrayWithoutStorageIsRefusedByEveryWriter) {
    // The recorder must be declared ahead of the array: locals are destroyed in reverse order, and
    // it has to be alive when the array's destructor runs.
    BoxRecorder boxes;  // the empty array's destructor reports its missing block
    CoutCapture out;
    const FCarray empty(0, 3);
    // Anything printed during construction is dropped here, leaving just the writer's message to
    // compare.
    out.clear();
    TempDir dir;
    const std::string eps = dir.file("none.eps");
    // The array was asked for 3 columns, yet its report shows 0 for both dimensions.
    const std::string line = "dimensions FCaxdim=0  y=0FCarr=0 \n";
    empty.plot_eps("x", "y", "t", " ", " ", " ", " ", " ", eps.c_str());
    EXPECT_EQ(out.str(), "bad array FCarray::plot_eps( 4 titles )    \n" + line);
    out.clear();
    empty.plot_eps("x", "y", "t", " ", eps.c_str());
    EXPECT_EQ(out.str(), "bad array FCarray::plot_eps( 2 titles )    \n" + line);
    out.clear();
    empty.logx_plot_eps("x", "y", "t", " ", " ", " ", " ", " ", eps.c_str(), 2);
    EXPECT_EQ(out.str(), "bad array FCarray::logx_plot_eps( ... )    \n" + line);
    out.clear();
    empty.loglog_plot_eps("x", "y", "t", " ", " ", " ", " ", " ", eps.c_str(), 2, 2);
    EXPECT_EQ(out.str(), "bad array FCarray::loglog_plot_eps( ... )    \n" + line);
    EXPECT_FALSE(std::filesystem::exists(eps));
}

TEST(PlotEps, FailedWriteIsReportedAndLeavesNoFile) {
    TempDir dir;
    const FCarray a = curves({{kThree, 0}});
    // The folders in this path don't exist and plot_eps doesn't create them, so the file can't be
    // written.
    const std::string eps = dir.file("missing/folder/plot.eps");
    CoutCapture out;
    a.plot_eps("x", "y", "Title", " ", " ", " ", " ", " ", eps.c_str());
    EXPECT_EQ(out.str(), "failure writing 4x1 file plotdata in FCarray::plot_eps( char * name) \n");
    EXPECT_FALSE(std::filesystem::exists(eps));
}

TEST(LogPlotEps, DecadesBelowTheLargestValueAreLiftedToTheFloor) {
    TempDir dir;
    // x covers the decades from 0.001 to 1000, and the 3 at the end of the call keeps three of
    // them below the largest value. The four points up to x = 1 therefore share the left edge.
    const FCarray a = curves({{{{0.001f, 1}, {0.01f, 2}, {0.1f, 3}, {1, 4}, {10, 5}, {100, 6}, {1000, 7}}, 0}});
    const std::string eps = dir.file("logx.eps");
    CoutCapture out;
    a.logx_plot_eps("x", "y", "Title", " ", " ", " ", " ", " ", eps.c_str(), 3);
    EXPECT_EQ(out.str(), "");
    const std::string text = slurp(eps);
    // The floor is 1.001 * 10^0.00043 (log10 0.000864), and the axis starts
    // at 0.00086; every x up to 1 lands there, 10 at
    // (1 - 0.00086) * 400 / (3 - 0.00086).
    EXPECT_TRUE(contains(text, "0 -15 moveto \n( 0.0 ) show \n")) << text;
    EXPECT_TRUE(contains(text, "400 -15 \n( 3.0 ) rightit \n"));
    // For x = 100 the position is (2 - 0.00086) * 400 / (3 - 0.00086) = 266.63. The y values stay
    // linear: 1 to 7 spread over 400 units gives steps of 66.67.
    EXPECT_TRUE(contains(text, "0.00 0.00 moveto \n0.00 66.67 lineto \n0.00 133.33 lineto \n"
                               "0.00 200.00 lineto \n133.26 266.67 lineto \n266.63 333.33 lineto \n"
                               "400.00 400.00 lineto \n"))
        << text;
    expectRenders(eps);
}

TEST(LogPlotEps, LogLogTakesLogarithmsOfBothCoordinates) {
    TempDir dir;
    const FCarray a = curves({{{{1, 1}, {10, 100}, {100, 10000}}, 0}});
    const std::string eps = dir.file("loglog.eps");
    a.loglog_plot_eps("x", "y", "Title", " ", " ", " ", " ", " ", eps.c_str(), 2, 4);
    const std::string text = slurp(eps);
    EXPECT_TRUE(contains(text, "400 -15 \n( 2.0 ) rightit \n")) << text;
    EXPECT_TRUE(contains(text, "400 15  \n( 4.0 ) rightit \n"));
    // The middle point (10, 100) has logarithms 1 and 2. With both axes starting at 0.00086, that
    // gives 0.99914 * 400 / 1.99914 = 199.91 for x and 1.99914 * 400 / 3.99914 = 199.96 for y, so
    // neither is exactly 200.
    EXPECT_TRUE(contains(text, "0.00 0.00 moveto \n199.91 199.96 lineto \n400.00 400.00 lineto \n"));
    expectRenders(eps);
}

TEST(LogPlotEps, RefusalsWriteTheirMessageAndNoFile) {
    TempDir dir;
    const std::string eps = dir.file("none.eps");
    const FCarray negx = curves({{{{-1, 1}, {10, 2}}, 0}});
    const FCarray negy = curves({{{{1, -1}, {10, 2}}, 0}});
    // Zeros aren't negative, so they get past the sign checks and are refused with err1 instead.
    const FCarray zeros = curves({{{{0, 0}, {0, 0}}, 0}});
    const std::string badarg = "bad argument in FCarray::logx_plot_eps( ... )\nstringlength=8 name=plotdata\n";
    CoutCapture out;
    negx.logx_plot_eps("x", "y", "t", " ", " ", " ", " ", " ", eps.c_str(), 2);
    EXPECT_EQ(out.str(), "** err2 min xaxis <0 in FCarray::logx_plot_eps( ... )\n");
    out.clear();
    negx.loglog_plot_eps("x", "y", "t", " ", " ", " ", " ", " ", eps.c_str(), 2, 2);
    EXPECT_EQ(out.str(), "** err2 min xaxis <0 in FCarray::loglog_plot_eps( ... )\n");
    out.clear();
    negy.loglog_plot_eps("x", "y", "t", " ", " ", " ", " ", " ", eps.c_str(), 2, 2);
    EXPECT_EQ(out.str(), "** err2 min yaxis <0 in FCarray::loglog_plot_eps( ... )\n");
    out.clear();
    zeros.loglog_plot_eps("x", "y", "t", " ", " ", " ", " ", " ", eps.c_str(), 2, 2);
    EXPECT_EQ(out.str(), "** err1 in FCarray::logx_plot_eps( ... )\n");
    out.clear();
    negy.logx_plot_eps("x", "y", "t", " ", " ", " ", " ", " ", eps.c_str(), -1);
    EXPECT_EQ(out.str(), badarg);
    out.clear();
    // The array has a negative y as well, but the message is about the argument: a bad decade
    // count or a null title line is refused before the data is looked at.
    negy.loglog_plot_eps("x", "y", "t", " ", " ", " ", " ", " ", eps.c_str(), 2, -1);
    EXPECT_EQ(out.str(), badarg);
    out.clear();
    negy.loglog_plot_eps("x", "y", "t", " ", " ", " ", nullptr, " ", eps.c_str(), 2, 2);
    EXPECT_EQ(out.str(), badarg);
    EXPECT_FALSE(std::filesystem::exists(eps));
}
