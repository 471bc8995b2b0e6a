// The benchmark table: every figure beside the reference measured in the same
// run, their ratio and the goal that ratio must meet. Printed as one table
// and written as JSON.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace VorlBench {

using Json = nlohmann::json;

struct Goal {
    enum class Kind { kAtMost, kAtLeast };
    Kind kind;
    double ratio;
    bool HeldBy(double value) const {
        return kind == Kind::kAtMost ? value <= ratio : value >= ratio;
    }
    std::string Text() const;
};

inline Goal AtMost(double ratio) { return Goal{Goal::Kind::kAtMost, ratio}; }
inline Goal AtLeast(double ratio) { return Goal{Goal::Kind::kAtLeast, ratio}; }

struct Row {
    std::string id;      // stable key, e.g. "http.keepAlive"
    std::string figure;  // what was measured
    double value = 0;
    std::string reference;  // what it is compared with
    double referenceValue = 0;
    std::string unit;  // of both values
    Goal goal;
    std::string error;              // set when the row could not be measured
    Json details = Json::object();  // the samples and anything else worth keeping

    double Ratio() const { return referenceValue != 0 ? value / referenceValue : 0; }
    bool Measured() const { return error.empty(); }
    bool Met() const { return Measured() && goal.HeldBy(Ratio()); }
};

class Report {
public:
    void Add(Row row) { rows_.push_back(std::move(row)); }
    // A row that could not be measured, with the reason.
    void Fail(const std::string& id, const std::string& figure, Goal goal, const std::string& why);

    const std::vector<Row>& rows() const { return rows_; }
    void Print() const;
    Json ToJson() const;

private:
    std::vector<Row> rows_;
};

// Median and the given percentile of `samples` (nearest rank); 0 when empty.
double Median(std::vector<double> samples);
double Percentile(std::vector<double> samples, double percent);

}  // namespace VorlBench
