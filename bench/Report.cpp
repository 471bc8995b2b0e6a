#include "Report.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

namespace VorlBench {

namespace {

std::string Number(double value) {
    char text[32];
    const double size = std::fabs(value);
    std::snprintf(text, sizeof text, size >= 100 ? "%.0f" : size >= 10 ? "%.1f" : "%.3g", value);
    return text;
}

std::string WithUnit(double value, const std::string& unit) { return Number(value) + " " + unit; }

}  // namespace

std::string Goal::Text() const {
    char text[32];
    std::snprintf(text, sizeof text, "%s %.2f", kind == Kind::kAtMost ? "<=" : ">=", ratio);
    return text;
}

void Report::Fail(const std::string& id, const std::string& figure, Goal goal,
                  const std::string& why) {
    Row row;
    row.id = id;
    row.figure = figure;
    row.goal = goal;
    row.error = why.empty() ? "not measured" : why;
    rows_.push_back(std::move(row));
}

void Report::Print() const {
    std::printf("\n%-44s %14s   %-44s %14s %7s %8s  %s\n", "figure", "measured", "reference", "",
                "ratio", "goal", "result");
    for (const Row& row : rows_) {
        if (!row.Measured()) {
            std::printf("%-44s %14s   %-44s %14s %7s %8s  NOT MEASURED: %s\n", row.figure.c_str(),
                        "-", "-", "-", "-", row.goal.Text().c_str(), row.error.c_str());
            continue;
        }
        std::printf("%-44s %14s   %-44s %14s %7.3f %8s  %s\n", row.figure.c_str(),
                    WithUnit(row.value, row.unit).c_str(), row.reference.c_str(),
                    WithUnit(row.referenceValue, row.unit).c_str(), row.Ratio(),
                    row.goal.Text().c_str(), row.Met() ? "met" : "NOT MET");
    }
    std::fflush(stdout);
}

Json Report::ToJson() const {
    Json rows = Json::array();
    for (const Row& row : rows_) {
        Json entry = {{"id", row.id},
                      {"figure", row.figure},
                      {"goal",
                       {{"ratio", row.goal.ratio},
                        {"kind", row.goal.kind == Goal::Kind::kAtMost ? "atMost" : "atLeast"}}}};
        if (row.Measured()) {
            entry["value"] = row.value;
            entry["reference"] = row.reference;
            entry["referenceValue"] = row.referenceValue;
            entry["unit"] = row.unit;
            entry["ratio"] = row.Ratio();
            entry["met"] = row.Met();
            entry["details"] = row.details;
        } else {
            entry["met"] = false;
            entry["error"] = row.error;
        }
        rows.push_back(std::move(entry));
    }
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) < 0) load[0] = -1;
    return Json{{"machine",
                 {{"host", host},
                  {"cores", std::thread::hardware_concurrency()},
                  {"loadAverage1min", load[0]}}},
                {"rows", std::move(rows)}};
}

double Percentile(std::vector<double> samples, double percent) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const double rank = std::ceil(percent / 100.0 * static_cast<double>(samples.size()));
    const size_t index = rank < 1 ? 0 : static_cast<size_t>(rank) - 1;
    return samples[std::min(index, samples.size() - 1)];
}

double Median(std::vector<double> samples) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    return n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

}  // namespace VorlBench
