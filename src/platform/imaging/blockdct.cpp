#include "platform/imaging/blockdct.h"

#include <algorithm>
#include <cmath>

namespace Imaging {
namespace {

constexpr int N = 8;

// basis[u][x]: the orthonormal DCT-II basis, c(u)/2 * cos((2x + 1) u pi / 16),
// so that a block is basis^T * F * basis and its transform basis * f * basis^T.
struct Basis
{
    float at[N][N];
    Basis()
    {
        for (int u = 0; u < N; ++u)
            for (int x = 0; x < N; ++x)
                at[u][x] = float((u == 0 ? std::sqrt(0.5) : 1.0) / 2.0 * std::cos((2 * x + 1) * u * M_PI / 16.0));
    }
};

const Basis &basis()
{
    static const Basis b;
    return b;
}

uchar toSample(float value)
{
    // Level shift back by 128 and round to nearest; the clamp keeps int() a floor.
    return uchar(int(std::clamp(value + 128.5f, 0.0f, 255.0f)));
}

short quantised(float value, int step)
{
    const float steps = value / float(step);
    return short(steps < 0 ? -int(0.5f - steps) : int(steps + 0.5f));
}

} // namespace

void inverseDct(const short *coefficients, const quint16 *quant, uchar *out, int stride)
{
    const auto &a = basis().at;
    if (std::all_of(coefficients + 1, coefficients + N * N, [](short c) { return c == 0; })) {
        // A flat block, common in skies and backgrounds: its DC alone.
        const uchar value = toSample(float(coefficients[0] * quant[0]) / N);
        for (int y = 0; y < N; ++y)
            std::fill_n(out + y * stride, N, value);
        return;
    }
    float rows[N][N] = {}; // rows[v][x]: each row of frequencies turned into samples
    for (int v = 0; v < N; ++v)
        for (int u = 0; u < N; ++u) {
            const float c = float(coefficients[v * N + u] * quant[v * N + u]);
            if (c == 0)
                continue;
            for (int x = 0; x < N; ++x)
                rows[v][x] += c * a[u][x];
        }
    for (int y = 0; y < N; ++y) {
        float line[N] = {};
        for (int v = 0; v < N; ++v)
            for (int x = 0; x < N; ++x)
                line[x] += a[v][y] * rows[v][x];
        for (int x = 0; x < N; ++x)
            out[y * stride + x] = toSample(line[x]);
    }
}

void forwardDct(const uchar *samples, int stride, const quint16 *quant, short *coefficients)
{
    const auto &a = basis().at;
    float rows[N][N] = {}; // rows[y][u]: each row of samples turned into frequencies
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            const float s = float(samples[y * stride + x]) - 128.0f;
            for (int u = 0; u < N; ++u)
                rows[y][u] += s * a[u][x];
        }
    for (int v = 0; v < N; ++v) {
        float line[N] = {};
        for (int y = 0; y < N; ++y)
            for (int u = 0; u < N; ++u)
                line[u] += a[v][y] * rows[y][u];
        for (int u = 0; u < N; ++u)
            coefficients[v * N + u] = quantised(line[u], quant[v * N + u]);
    }
}

} // namespace Imaging
