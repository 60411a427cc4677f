#include "display_maps.h"

#include "analysis.h"
#include "colour_tables.h"
#include "worker_pool.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace quvo {

namespace {

std::size_t elementCount(const Farray& values) {
    // Null data or an empty dimension counts as no elements, so loops bounded by this count never
    // touch the pointer.
    if (!values.data() || values.xdim() < 1 || values.ydim() < 1)
        return 0;
    // Both factors are widened first, so the product is not formed in int.
    return static_cast<std::size_t>(values.xdim()) * static_cast<std::size_t>(values.ydim());
}

ColourTable greyTable() {
    ColourTable t{};
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<unsigned char>(i);
        t[static_cast<std::size_t>(i)] = {v, v, v};
    }
    return t;
}

// A key of a finite float whose order is the values' order (negatives
// reversed below the positives), so that values can be ranked by the bits.
inline std::uint32_t orderKey(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

inline float keyValue(std::uint32_t key) {
    const std::uint32_t u = (key & 0x80000000u) ? (key & 0x7fffffffu) : ~key;
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

constexpr int kKeyBinBits = 16;
constexpr std::size_t kKeyBins = std::size_t{1} << kKeyBinBits;

// The finite values at the given ranks (0 the smallest) of their ascending
// order, exactly as a sort gives them, found on the workers in two passes:
// the values counted by the high bits of their keys, then only those in the
// bins that hold the ranks gathered and ranked. Counts are sums and the
// gathered values are ranked by key, so nothing depends on the split.
std::vector<double> valuesAtRanks(const Farray& values, const std::vector<std::size_t>& ranks,
                                  const std::vector<std::uint64_t>& bins) {
    std::vector<std::size_t> binOf(ranks.size()), within(ranks.size());
    for (std::size_t r = 0; r < ranks.size(); ++r) {
        std::uint64_t before = 0;
        std::size_t b = 0;
        while (before + bins[b] <= ranks[r])
            before += bins[b++];
        binOf[r] = b;
        within[r] = static_cast<std::size_t>(ranks[r] - before);
    }
    std::vector<std::size_t> wanted = binOf;
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    std::vector<std::vector<std::uint32_t>> gathered(wanted.size());
    std::mutex gatherMutex;
    const float* v = values.data();
    workers::parallelFor(elementCount(values), workers::kElementsPerTask, [&](std::size_t first, std::size_t end) {
        std::vector<std::vector<std::uint32_t>> mine(wanted.size());
        for (std::size_t k = first; k < end; ++k) {
            if (!std::isfinite(v[k]))
                continue;
            const std::uint32_t key = orderKey(v[k]);
            const std::size_t bin = key >> (32 - kKeyBinBits);
            for (std::size_t w = 0; w < wanted.size(); ++w)
                if (wanted[w] == bin)
                    mine[w].push_back(key);
        }
        std::lock_guard<std::mutex> lock(gatherMutex);
        for (std::size_t w = 0; w < wanted.size(); ++w)
            gathered[w].insert(gathered[w].end(), mine[w].begin(), mine[w].end());
    });
    std::vector<double> out(ranks.size());
    for (std::size_t r = 0; r < ranks.size(); ++r) {
        std::vector<std::uint32_t>& keys =
            gathered[static_cast<std::size_t>(std::lower_bound(wanted.begin(), wanted.end(), binOf[r]) - wanted.begin())];
        std::nth_element(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(within[r]), keys.end());
        out[r] = keyValue(keys[within[r]]);
    }
    return out;
}

// How many values are finite, and the finite ones counted by their keys' high bits.
std::size_t countByKey(const Farray& values, std::vector<std::uint64_t>& bins) {
    bins.assign(kKeyBins, 0);
    std::mutex countMutex;
    const float* v = values.data();
    workers::parallelFor(elementCount(values), std::size_t{1} << 20, [&](std::size_t first, std::size_t end) {
        std::vector<std::uint64_t> mine(kKeyBins, 0);
        for (std::size_t k = first; k < end; ++k)
            if (std::isfinite(v[k]))
                ++mine[orderKey(v[k]) >> (32 - kKeyBinBits)];
        std::lock_guard<std::mutex> lock(countMutex);
        for (std::size_t b = 0; b < kKeyBins; ++b)
            bins[b] += mine[b];
    });
    std::uint64_t finite = 0;
    for (std::uint64_t c : bins)
        finite += c;
    return static_cast<std::size_t>(finite);
}

// numpy's linear percentiles of the finite values: each the value at the
// virtual index q/100 (n - 1), interpolated as numpy's _lerp does. Nothing
// without a finite value.
std::optional<std::vector<double>> percentilesOf(const Farray& values, std::initializer_list<double> qs) {
    if (elementCount(values) == 0)
        return std::nullopt;
    std::vector<std::uint64_t> bins;
    const std::size_t n = countByKey(values, bins);
    if (n == 0)
        return std::nullopt;
    std::vector<std::size_t> ranks;
    std::vector<double> gammas;
    for (double q : qs) {
        const double virtualIndex = q / 100.0 * static_cast<double>(n - 1);
        const double below = std::clamp(std::floor(virtualIndex), 0.0, static_cast<double>(n - 1));
        const auto i = static_cast<std::size_t>(below);
        ranks.push_back(i);
        ranks.push_back(std::min(i + 1, n - 1));
        gammas.push_back(virtualIndex - below);
    }
    const std::vector<double> at = valuesAtRanks(values, ranks, bins);
    std::vector<double> out;
    for (std::size_t k = 0; k < gammas.size(); ++k) {
        const double a = at[2 * k], b = at[2 * k + 1], gamma = gammas[k];
        const double diff = b - a;
        out.push_back(gamma >= 0.5 ? b - diff * (1.0 - gamma) : a + diff * gamma);
    }
    return out;
}

}  // namespace

const ColourTable& colourTable(ColourMap map) {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Initialisation of a local static is thread-safe.
    static const ColourTable grey = greyTable();
    switch (map) {
    case ColourMap::inferno: return tables::inferno;
    case ColourMap::viridis: return tables::viridis;
    case ColourMap::magma: return tables::magma;
    case ColourMap::cividis: return tables::cividis;
    case ColourMap::twilight: return tables::twilight;
    case ColourMap::rdbu: return tables::rdbu;
    // Grey leaves the switch instead of returning, so a value outside the enum also ends at the
    // grey table. Having no default lets a compiler warn about an enumerator without a case.
    case ColourMap::grey: break;
    }
    return grey;
}

// colourMapNamed compares its lower-cased input with these words, so they must stay in lower case
// to be found.
const char* colourMapWord(ColourMap map) {
    switch (map) {
    case ColourMap::inferno: return "inferno";
    case ColourMap::viridis: return "viridis";
    case ColourMap::magma: return "magma";
    case ColourMap::cividis: return "cividis";
    case ColourMap::twilight: return "twilight";
    case ColourMap::rdbu: return "rdbu";
    case ColourMap::grey: break;
    }
    return "grey";
}

const char* colourMapTitle(ColourMap map) {
    switch (map) {
    case ColourMap::inferno: return "Inferno";
    case ColourMap::viridis: return "Viridis";
    case ColourMap::magma: return "Magma";
    case ColourMap::cividis: return "Cividis";
    case ColourMap::twilight: return "Twilight";
    case ColourMap::rdbu: return "RdBu";
    case ColourMap::grey: break;
    }
    return "Grey";
}

// Lower-cases a copy of the word and looks for it among the words of kColourMaps, so RdBu finds
// rdbu; an unknown or empty word gives nothing. The lambda takes unsigned char because tolower is
// undefined for negative values other than EOF.
std::optional<ColourMap> colourMapNamed(std::string_view word) {
    std::string lower(word);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The second spelling is accepted on input only; colourMapWord gives back grey.
    if (lower == "gray")
        return ColourMap::grey;
    for (ColourMap map : kColourMaps)
        if (lower == colourMapWord(map))
            return map;
    return std::nullopt;
}

int displayIndex(double v, const DisplayRange& range) {
    if (!std::isfinite(v))
        return -1;
    // Tested before the span, so a range of no width still acts as a threshold: with lo = hi = 3,
    // 2.9 gives 0 and 3 gives 255.
    if (v < range.lo)
        return 0;
    const double span = range.hi - range.lo;
    // Written as a negation so that a NaN span stops here too, before the division.
    if (!(span > 0.0))
        return 255;
    // Compared before the conversion, so that huge values cannot overflow it.
    const double scaled = std::floor(256.0 * (v - range.lo) / span);
    // Over 0 to 10, 5 gives 128, while 10 itself gives 256 and is brought down to the last entry.
    return scaled >= 255.0 ? 255 : static_cast<int>(scaled);
}

std::optional<DisplayRange> fullRange(const Farray& values) {
    if (elementCount(values) == 0)
        return std::nullopt;
    const FiniteRange range = finiteRangeOf(values);
    if (!range.any)
        return std::nullopt;
    return DisplayRange{range.low, range.high};
}

std::optional<double> percentile(const Farray& values, double q) {
    const std::optional<std::vector<double>> p = percentilesOf(values, {q});
    if (!p)
        return std::nullopt;
    return p->front();
}

std::optional<DisplayRange> autoRange(const Farray& values) {
    const std::optional<std::vector<double>> p = percentilesOf(values, {0.1, 99.9});
    if (!p)
        return std::nullopt;
    return DisplayRange{(*p)[0], (*p)[1]};
}

namespace {

// The finite values in bins equal bins over [lo, hi] (lo < hi) as
// numpy.histogram counts them; those outside go to below and above.
ValueHistogram countInBins(const Farray& values, int bins, double lo, double hi) {
    ValueHistogram h;
    // The edges as numpy.linspace makes them: i * step + lo, the last one hi.
    const double step = (hi - lo) / bins;
    h.edges.resize(static_cast<std::size_t>(bins) + 1);
    for (int i = 0; i < bins; ++i)
        h.edges[static_cast<std::size_t>(i)] = i * step + lo;
    h.edges.back() = hi;
    h.counts.assign(static_cast<std::size_t>(bins), 0);
    const double norm = bins / (hi - lo);
    const float* v = values.data();
    // Each range of elements counts on its own; the counts are summed, the
    // same whatever the split.
    std::mutex countMutex;
    workers::parallelFor(elementCount(values), std::size_t{1} << 18, [&](std::size_t first, std::size_t end) {
        std::vector<std::uint64_t> counts(static_cast<std::size_t>(bins), 0);
        std::uint64_t nonFinite = 0, below = 0, above = 0;
        for (std::size_t k = first; k < end; ++k) {
            const double x = v[k];
            if (!std::isfinite(x)) {
                ++nonFinite;
                continue;
            }
            if (x < lo) {
                ++below;
                continue;
            }
            if (x > hi) {
                ++above;
                continue;
            }
            // numpy's index, then its correction against the edges themselves.
            auto i = static_cast<std::ptrdiff_t>((x - lo) * norm);
            i = std::clamp<std::ptrdiff_t>(i, 0, bins - 1);
            if (x < h.edges[static_cast<std::size_t>(i)] && i > 0)
                --i;
            else if (i != bins - 1 && x >= h.edges[static_cast<std::size_t>(i) + 1])
                ++i;
            ++counts[static_cast<std::size_t>(i)];
        }
        std::lock_guard<std::mutex> lock(countMutex);
        h.nonFinite += nonFinite;
        h.below += below;
        h.above += above;
        for (std::size_t b = 0; b < counts.size(); ++b)
            h.counts[b] += counts[b];
    });
    return h;
}

}  // namespace

ValueHistogram valueHistogram(const Farray& values, int bins) {
    const std::size_t n = elementCount(values);
    // The scan for the range runs only when there are elements; otherwise the default FiniteRange
    // stands in.
    const FiniteRange range = n ? finiteRangeOf(values) : FiniteRange{};
    if (bins < 1 || !range.any) {
        ValueHistogram h;
        h.nonFinite = n;
        return h;
    }
    double lo = range.low, hi = range.high;
    // Equal ends would make the bin width zero and norm a division by zero. If all values are 7,
    // the bins run from 6.5 to 7.5, and with 4 of them the values land in bin 2.
    if (lo == hi) {
        lo -= 0.5;
        hi += 0.5;
    }
    return countInBins(values, bins, lo, hi);
}

ValueHistogram valueHistogram(const Farray& values, int bins, const DisplayRange& span) {
    // The negated comparison already refuses NaN ends; the isfinite tests are there for infinite
    // ones, which would make the step useless.
    if (bins < 1 || !(span.lo < span.hi) || !std::isfinite(span.lo) || !std::isfinite(span.hi)) {
        ValueHistogram h;
        h.nonFinite = elementCount(values);
        return h;
    }
    return countInBins(values, bins, span.lo, span.hi);
}

std::optional<DisplayRange> histogramSpan(const Farray& values, const std::optional<DisplayRange>& current) {
    const std::optional<DisplayRange> automatic = autoRange(values);
    if (!automatic)
        return std::nullopt;
    return histogramSpan(*automatic, *fullRange(values), current);
}

DisplayRange histogramSpan(const DisplayRange& automatic, const DisplayRange& full,
                           const std::optional<DisplayRange>& current) {
    DisplayRange span = automatic;
    // Nearly every value alike: then the whole range is what there is to see.
    if (!(span.hi > span.lo))
        span = full;
    // Widened no further than the values go.
    const double margin = (span.hi - span.lo) / 10.0;
    span.lo = std::max(span.lo - margin, full.lo);
    span.hi = std::min(span.hi + margin, full.hi);
    if (current && std::isfinite(current->lo) && std::isfinite(current->hi)) {
        span.lo = std::min(span.lo, current->lo);
        span.hi = std::max(span.hi, current->hi);
    }
    if (!(span.hi > span.lo)) {
        span.lo -= 0.5;
        span.hi += 0.5;
    }
    return span;
}

double roundLength(double most) {
    // The negation catches NaN along with zero and negative lengths, so log10 gets a positive
    // finite number.
    if (!(most > 0.0) || !std::isfinite(most))
        return 0.0;
    double step = std::pow(10.0, std::floor(std::log10(most)));
    // log10 may round across a power of ten either way.
    if (step > most)
        step /= 10.0;
    else if (step * 10.0 <= most)
        step *= 10.0;
    // Tried from the largest down, so the first that fits is the longest. For 370 the step is 100:
    // 500 is too long and 200 is returned.
    for (const double m : {5.0, 2.0, 1.0})
        if (m * step <= most)
            return m * step;
    return step;
}

std::string valueHistogramCsv(const ValueHistogram& histogram) {
    std::string out = "lower,upper,count\n";
    // Reads edge i + 1 for row i, so edges must hold one more entry than counts. An empty
    // histogram leaves just the heading, and the below, above and nonFinite counts are not
    // written.
    for (std::size_t i = 0; i < histogram.counts.size(); ++i)
        out += formatNumber(histogram.edges[i]) + "," + formatNumber(histogram.edges[i + 1]) + "," +
               std::to_string(histogram.counts[i]) + "\n";
    return out;
}

std::vector<Rgb> displayPixels(const VBfns& image, const std::optional<DisplayRange>& range, ColourMap map) {
    const int X = image.getvbx();
    const int Y = image.getvby();
    if (X < 1 || Y < 1)
        return {};
    const ColourTable& table = colourTable(map);
    std::vector<Rgb> out(static_cast<std::size_t>(X) * static_cast<std::size_t>(Y));
    const float* real = image.realplane().data();
    const unsigned char* bytes = image.byteplane().data();
    for (int x = 0; x < X; ++x) {
        for (int y = 0; y < Y; ++y) {
            // k follows the column order of the planes, while the pixel index on the next line
            // follows rows.
            const std::size_t k = static_cast<std::size_t>(x) * static_cast<std::size_t>(Y) + static_cast<std::size_t>(y);
            Rgb& pixel = out[static_cast<std::size_t>(y) * static_cast<std::size_t>(X) + static_cast<std::size_t>(x)];
            if (!range) {
                // Without a byte plane the whole picture takes entry 0 of the map.
                pixel = table[bytes ? bytes[k] : 0];
                continue;
            }
            // A missing real plane is treated like a non-finite value and gives black, which is
            // set directly because entry 0 of a map need not be black.
            const int i = real ? displayIndex(real[k], *range) : -1;
            pixel = i < 0 ? Rgb{0, 0, 0} : table[static_cast<std::size_t>(i)];
        }
    }
    return out;
}

namespace {

// The finite values found at each byte level of a picture.
struct LevelValues {
    std::array<std::uint64_t, 256> count{};
    std::array<float, 256> low, high;
    LevelValues() {
        low.fill(std::numeric_limits<float>::infinity());
        high.fill(-std::numeric_limits<float>::infinity());
    }
    void add(unsigned char b, float v) {
        ++count[b];
        low[b] = std::min(low[b], v);
        high[b] = std::max(high[b], v);
    }
    void merge(const LevelValues& o) {
        for (std::size_t b = 0; b < 256; ++b)
            if (o.count[b] != 0) {
                count[b] += o.count[b];
                low[b] = std::min(low[b], o.low[b]);
                high[b] = std::max(high[b], o.high[b]);
            }
    }
    // Each level used holds values above every value of the levels below.
    bool ordered() const {
        float below = -std::numeric_limits<float>::infinity();
        bool first = true;
        for (std::size_t b = 0; b < 256; ++b) {
            if (count[b] == 0)
                continue;
            if (!first && !(low[b] > below))
                return false;
            first = false;
            below = high[b];
        }
        return !first;
    }
    // The lowest and highest level used; -1 for none.
    std::pair<int, int> used() const {
        int bottom = -1, top = -1;
        for (int b = 0; b < 256; ++b)
            if (count[static_cast<std::size_t>(b)] != 0) {
                if (bottom < 0)
                    bottom = b;
                top = b;
            }
        return {bottom, top};
    }
    // Every level used holds its own number and nothing else.
    bool identity() const {
        for (std::size_t b = 0; b < 256; ++b)
            if (count[b] != 0 && !(low[b] == static_cast<float>(b) && high[b] == static_cast<float>(b)))
                return false;
        return true;
    }
};

// The values at each byte level, all elements but skip (none for the size).
LevelValues levelValues(const VBfns& picture, std::size_t skip) {
    // Neither plane is tested for null here; barScale does that before calling.
    const float* real = picture.realplane().data();
    const unsigned char* bytes = picture.byteplane().data();
    const std::size_t n = static_cast<std::size_t>(picture.getvbx()) * static_cast<std::size_t>(picture.getvby());
    LevelValues all;
    std::mutex merging;
    // Smallest and largest merge in any order: the same result for every split.
    workers::parallelFor(n, workers::kElementsPerTask, [&](std::size_t first, std::size_t end) {
        // Each task collects into its own part and takes the lock once, for the merge, instead of
        // for each element. A skip equal to n matches no index, so nothing is left out.
        LevelValues part;
        for (std::size_t k = first; k < end; ++k)
            if (k != skip && std::isfinite(real[k]))
                part.add(bytes[k], real[k]);
        const std::lock_guard<std::mutex> lock(merging);
        all.merge(part);
    });
    return all;
}

BarScale levelTicks(const LevelValues& values) {
    BarScale s;
    const auto [bottom, top] = values.used();
    if (bottom < 0)
        return s;
    const auto at = [&values](int b) { return values.count[static_cast<std::size_t>(b)] != 0; };
    const auto middle = [&values](int b) {
        const auto i = static_cast<std::size_t>(b);
        return (static_cast<double>(values.low[i]) + values.high[i]) / 2.0;
    };
    if (top == bottom) {
        // One colour: one mark.
        s.ticks.push_back({bottom + 0.5, middle(bottom)});
        return s;
    }
    s.ticks.push_back({bottom + 0.5, values.low[static_cast<std::size_t>(bottom)]});
    // Levels between lie a sixteenth of the bar from their neighbours, so
    // that their labels keep apart.
    constexpr int kApart = 16;
    int last = bottom;
    for (const int target : {64, 128, 192}) {
        int best = -1;
        for (int b = last + kApart; b <= top - kApart; ++b)
            if (at(b) && (best < 0 || std::abs(b - target) < std::abs(best - target)))
                best = b;
        if (best < 0 || std::abs(best - target) >= 32)
            continue;
        s.ticks.push_back({best + 0.5, middle(best)});
        last = best;
    }
    s.ticks.push_back({top + 0.5, values.high[static_cast<std::size_t>(top)]});
    return s;
}

// Marks at the multiples of a step of 1, 2 or 5 times a power of ten that
// lie in [lo, hi], the smallest such step that gives at most kMostRoundTicks
// marks; each mark's entry is its value's place on the bar.
constexpr int kMostRoundTicks = 6;

BarScale roundTicks(double lo, double hi) {
    BarScale s;
    const double span = hi - lo;
    double power = std::pow(10.0, std::floor(std::log10(span / kMostRoundTicks)));
    for (int tries = 0; tries < 8; ++tries, power *= 10.0)
        for (const double m : {1.0, 2.0, 5.0}) {
            const double step = m * power;
            const double first = std::ceil(lo / step - 1e-9);
            const double last = std::floor(hi / step + 1e-9);
            if (last - first + 1.0 > kMostRoundTicks)
                continue;
            for (double k = first; k <= last; k += 1.0) {
                // k * m / 10^e keeps decimal steps exact where a product with 0.1 would not.
                const double value = power < 1.0 ? k * m / std::round(1.0 / power) : k * step;
                const double entry = std::clamp((value - lo) / span * 256.0, 0.0, 256.0);
                s.ticks.push_back({entry, value == 0.0 ? 0.0 : value});
            }
            return s;
        }
    return s;
}

// The place on the bar of a value the levels' order reads: the middle of the
// level that holds it, or between the two used levels around it, in
// proportion to the values.
double placeOnLevels(const LevelValues& values, double v) {
    double below = -1.0, belowValue = 0.0;
    for (int b = 0; b < 256; ++b) {
        const auto i = static_cast<std::size_t>(b);
        if (values.count[i] == 0)
            continue;
        if (v < values.low[i])
            return below < 0.0 ? b + 0.5 : below + (v - belowValue) / (values.low[i] - belowValue) * (b + 0.5 - below);
        if (v <= values.high[i])
            return b + 0.5;
        below = b + 0.5;
        belowValue = values.high[i];
    }
    return below;
}

// Marks kept this many entries apart, so that their labels do not meet.
constexpr double kTicksApart = 16.0;

bool apart(const BarScale& s) {
    for (std::size_t i = 1; i < s.ticks.size(); ++i)
        if (s.ticks[i].entry - s.ticks[i - 1].entry < kTicksApart)
            return false;
    return s.ticks.size() >= 2;
}

// Round marks for the values of ordered levels: the multiples of one round
// step where the levels follow the values evenly enough for them to keep
// apart; else (levels of a logarithm, say) values of 1, 2 or 5 times a power
// of ten, and 0, nearest the bar's ends, quarters and middle. Nothing when
// neither gives two marks.
BarScale roundLevelTicks(const LevelValues& values) {
    const auto [bottom, top] = values.used();
    if (bottom < 0)
        return {};
    const double lo = values.low[static_cast<std::size_t>(bottom)];
    const double hi = values.high[static_cast<std::size_t>(top)];
    if (!(hi > lo) || !std::isfinite(hi - lo))
        return {};
    BarScale even = roundTicks(lo, hi);
    for (BarTick& t : even.ticks)
        t.entry = placeOnLevels(values, t.value);
    if (apart(even))
        return even;
    std::vector<BarTick> candidates;
    if (lo <= 0.0 && hi >= 0.0)
        candidates.push_back({placeOnLevels(values, 0.0), 0.0});
    const int highest = static_cast<int>(std::ceil(std::log10(std::max(std::abs(lo), std::abs(hi)))));
    for (int e = highest - 12; e <= highest; ++e)
        for (const double m : {1.0, 2.0, 5.0})
            for (const double sign : {-1.0, 1.0}) {
                // m / 10^-e keeps decimal values exact where a product with 0.1 would not.
                const double v = sign * (e < 0 ? m / std::pow(10.0, -e) : m * std::pow(10.0, e));
                if (v >= lo && v <= hi)
                    candidates.push_back({placeOnLevels(values, v), v});
            }
    BarScale chosen;
    for (const double target : {bottom + 0.5, 64.0, 128.0, 192.0, top + 0.5}) {
        const BarTick* best = nullptr;
        for (const BarTick& c : candidates) {
            const bool free = std::none_of(chosen.ticks.begin(), chosen.ticks.end(), [&c](const BarTick& t) {
                return std::abs(t.entry - c.entry) < kTicksApart;
            });
            if (free && std::abs(c.entry - target) < 32.0 &&
                (!best || std::abs(c.entry - target) < std::abs(best->entry - target)))
                best = &c;
        }
        if (best)
            chosen.ticks.push_back(*best);
    }
    std::sort(chosen.ticks.begin(), chosen.ticks.end(),
              [](const BarTick& a, const BarTick& b) { return a.entry < b.entry; });
    return chosen.ticks.size() >= 2 ? chosen : BarScale{};
}

// Places five marks at equal steps in both entry and value: -1 to 1 over entries 0 to 256 gives
// -1, -0.5, 0, 0.5 and 1 at 0, 64, 128, 192 and 256.
BarScale evenTicks(double lo, double hi, double bottom, double top) {
    BarScale s;
    for (int q = 0; q <= 4; ++q)
        s.ticks.push_back({bottom + (top - bottom) * q / 4.0, lo + (hi - lo) * q / 4.0});
    return s;
}

}  // namespace

BarScale levelScale() {
    BarScale levels = evenTicks(0.0, 256.0, 0.0, 256.0);
    // Level k at the middle of its entry; the top mark is level 255.
    for (BarTick& t : levels.ticks) {
        // Changes the top value 256 to 255 before the entry is derived from it, so the marks end
        // up at 0.5, 64.5, 128.5, 192.5 and 255.5.
        t.value = std::min(t.value, 255.0);
        t.entry = t.value + 0.5;
    }
    levels.levels = true;
    return levels;
}

BarScale barScale(const VBfns& picture, const std::optional<DisplayRange>& range) {
    if (range) {
        if (std::isfinite(range->lo) && std::isfinite(range->hi) && range->hi > range->lo &&
            std::isfinite(range->hi - range->lo)) {
            BarScale round = roundTicks(range->lo, range->hi);
            if (round.ticks.size() >= 2)
                return round;
        }
        return evenTicks(range->lo, range->hi, 0.0, 256.0);
    }
    const int X = picture.getvbx(), Y = picture.getvby();
    if (X < 1 || Y < 1 || !picture.realplane().data() || !picture.byteplane().data())
        return levelScale();
    const std::size_t n = static_cast<std::size_t>(X) * static_cast<std::size_t>(Y);
    const std::size_t zero =
        picture.getfreq() == 1 ? static_cast<std::size_t>(X / 2) * static_cast<std::size_t>(Y) + static_cast<std::size_t>(Y / 2) : n;
    LevelValues values = levelValues(picture, zero);
    if (zero < n) {
        // The zero frequency counts where it keeps the order.
        LevelValues with = values;
        const float v = picture.realplane().data()[zero];
        if (std::isfinite(v))
            with.add(picture.byteplane().data()[zero], v);
        if (with.ordered() || !values.ordered())
            values = with;
    }
    if (!values.ordered())
        return levelScale();
    // The labels are round values where they can be (the bytes themselves
    // too, where they are the values), at their places.
    if (BarScale round = roundLevelTicks(values); !round.ticks.empty())
        return round;
    if (values.identity()) {
        BarScale bytes = levelScale();
        bytes.levels = false;
        return bytes;
    }
    return levelTicks(values);
}

RgbRaster lookRaster(const VBfns& image, const ViewLook& look, ViewScale scale, int left, int top, int width,
                     int height) {
    RgbRaster out;
    const int vbx = image.getvbx();
    const int vby = image.getvby();
    const float* real = image.realplane().data();
    const unsigned char* bytes = image.byteplane().data();
    if (scale.num < 1 || scale.den < 1 || vbx < 1 || vby < 1 || !real || !bytes)
        return out;
    out = rasterPart(vbx, vby, scale, left, top, width, height);
    if (out.pixels.empty())
        return out;
    const int right = left + out.width;
    const ColourTable& table = colourTable(look.map);
    const std::uint32_t nonFinite =
        std::uint32_t{look.nonFinite.r} << 16 | std::uint32_t{look.nonFinite.g} << 8 | look.nonFinite.b;
    const auto colourAt = [&](int x, int y) -> std::uint32_t {
        const std::size_t k = static_cast<std::size_t>(x) * static_cast<std::size_t>(vby) + static_cast<std::size_t>(y);
        if (!std::isfinite(real[k]))
            return nonFinite;
        const int i = look.range ? displayIndex(real[k], *look.range) : bytes[k];
        const Rgb& c = table[static_cast<std::size_t>(i)];
        return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
    };
    // Reduced, a pixel is the mean colour of up to 4 x 4 samples of its block,
    // at the uneven offsets the grey picture takes them.
    const int den = scale.den;
    const int n = std::min(den, 4);
    const int step = den / n;
    int offset[4] = {};
    for (int j = 0; j < n; ++j)
        offset[j] = j * step + j % step;
    workers::parallelFor(static_cast<std::size_t>(out.height), 16, [&](std::size_t first, std::size_t end) {
        for (std::size_t r = first; r < end; ++r) {
            const int py = top + static_cast<int>(r);
            std::uint32_t* row = out.pixels.data() + r * static_cast<std::size_t>(out.width);
            for (int px = left; px < right; ++px) {
                if (den == 1) {
                    row[px - left] = colourAt(std::min(px / scale.num, vbx - 1), std::min(py / scale.num, vby - 1));
                    continue;
                }
                unsigned sum[3] = {}, count = 0;
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i) {
                        const int sx = px * den + offset[j];
                        const int sy = py * den + offset[i];
                        if (sx >= vbx || sy >= vby)
                            continue;
                        const std::uint32_t c = colourAt(sx, sy);
                        sum[0] += c >> 16 & 0xff;
                        sum[1] += c >> 8 & 0xff;
                        sum[2] += c & 0xff;
                        ++count;
                    }
                // The block's first element always exists, so count > 0.
                const auto mean = [count](unsigned s) { return (s + count / 2) / count; };
                row[px - left] = mean(sum[0]) << 16 | mean(sum[1]) << 8 | mean(sum[2]);
            }
        }
    });
    return out;
}

RgbRaster lookPicture(const VBfns& image, const ViewLook& look) {
    return lookRaster(image, look, ViewScale{1, 1}, 0, 0, image.getvbx(), image.getvby());
}

std::uint64_t nonFiniteCount(const Farray& values) {
    const float* v = values.data();
    const std::size_t n =
        v ? static_cast<std::size_t>(std::max(values.xdim(), 0)) * static_cast<std::size_t>(std::max(values.ydim(), 0)) : 0;
    std::atomic<std::uint64_t> count{0};
    workers::parallelFor(n, workers::kElementsPerTask, [&](std::size_t first, std::size_t end) {
        std::uint64_t part = 0;
        for (std::size_t k = first; k < end; ++k)
            part += std::isfinite(v[k]) ? 0 : 1;
        count += part;
    });
    return count;
}

VBfns spectrumView(const VBfns& image, SpectrumMode mode) {
    const int X = image.getvbx();
    const int Y = image.getvby();
    if (mode == SpectrumMode::logMagnitude || X < 1 || Y < 1 || !image.complexplane().data())
        return VBfns(image);
    const bool centred = image.getfreq() == 1;
    const FComplex* z = image.complexplane().data();
    Farray values(X, Y, image.realplane().name());
    float* out = values.data();
    const int sx = centred ? X / 2 : 0;
    const int sy = centred ? Y / 2 : 0;
    for (int x = 0; x < X; ++x) {
        const int xd = (x + sx) % X;
        for (int y = 0; y < Y; ++y) {
            const int yd = (y + sy) % Y;
            const FComplex& e = z[static_cast<std::size_t>(x) * static_cast<std::size_t>(Y) + static_cast<std::size_t>(y)];
            const double re = e.re, im = e.im;
            double v = 0.0;
            switch (mode) {
            case SpectrumMode::powerDb: v = 10.0 * std::log10(re * re + im * im); break;
            case SpectrumMode::phase: v = std::atan2(im, re); break;
            case SpectrumMode::real: v = re; break;
            case SpectrumMode::imaginary: v = im; break;
            case SpectrumMode::logMagnitude: break;
            }
            out[static_cast<std::size_t>(xd) * static_cast<std::size_t>(Y) + static_cast<std::size_t>(yd)] =
                static_cast<float>(v);
        }
    }
    // The values' picture as every real-valued result shows it; the complex
    // plane, the flag and the pixel size stay the spectrum's. The bytes are
    // made before the copy, and the copy's real and byte planes given up
    // for them, so that no second complex plane is made.
    Image bytes = realImageBytes(values);
    VBfns result(image);
    result.replacerealbytes(std::move(values), std::move(bytes));
    return result;
}

Farray logMagnitudes(const VBfns& spectrum) {
    const Farray& magnitudes = spectrum.realplane();
    Farray values(magnitudes.xdim(), magnitudes.ydim(), magnitudes.name());
    const float* in = magnitudes.data();
    float* out = values.data();
    const std::size_t n = static_cast<std::size_t>(std::max(magnitudes.xdim(), 0)) *
                          static_cast<std::size_t>(std::max(magnitudes.ydim(), 0));
    for (std::size_t k = 0; in && out && k < n; ++k)
        out[k] = static_cast<float>(std::log10(static_cast<double>(in[k])));
    return values;
}

VBfns logMagnitudeView(const VBfns& spectrum) {
    VBfns result(spectrum);
    result.replacerealbytes(logMagnitudes(spectrum), Image(spectrum.byteplane()));
    return result;
}

}  // namespace quvo
