// Time of one diode fit of a 201-point J-V curve (-0.2 to 1.2 V) of each simulated pixel, under
// light and in the dark, with a real instrument's reading noise: the median and the slowest of
// each (target at most 20 ms a fit).
#include "CellModel.h"

#include "engines/DiodeFit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

int main()
{
    std::mt19937 random(3);
    std::normal_distribution<double> gauss(0.0, 1.0);
    for (const double suns : {1.0, 0.0}) {
        std::vector<double> milliseconds;
        for (int round = 0; round < 5; ++round) {
            for (int pixel = 1; pixel <= 8; ++pixel) {
                std::vector<double> voltage, density;
                for (int i = 0; i <= 200; ++i) {
                    const double v = -0.2 + 1.4 * i / 200;
                    const double j = sim::cellCurrentDensity(sim::defaultPixel(pixel), v, suns, 25.0);
                    voltage.push_back(v);
                    density.push_back(j * (1 + 1e-4 * gauss(random)));
                }
                const auto start = std::chrono::steady_clock::now();
                const DiodeFitRecord fit = DiodeFit::fit(voltage, density, suns == 0, std::nullopt);
                milliseconds.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                if (fit.noFit)
                    std::printf("pixel %d: no fit, %s\n", pixel, qPrintable(*fit.noFit));
            }
        }
        std::sort(milliseconds.begin(), milliseconds.end());
        std::printf("%s, %zu fits of 201 points: median %.2f ms, slowest %.2f ms (target at most 20)\n",
                    suns > 0 ? "1 sun" : "dark", milliseconds.size(), milliseconds[milliseconds.size() / 2],
                    milliseconds.back());
    }
    return 0;
}
