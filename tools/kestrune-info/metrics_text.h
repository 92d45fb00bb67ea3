// The Prometheus text exposition format (version 0.0.4) that
// kestrune-info metrics writes: metric families with their HELP and TYPE
// lines, samples with labels. Free of platform headers.
#ifndef KESTRUNE_INFO_METRICS_TEXT_H
#define KESTRUNE_INFO_METRICS_TEXT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace metrics {

// A label value (UTF-8): the backslash, the quote and the line feed escaped.
inline std::string LabelValue(const std::string& value) {
    std::string escaped;
    for (const char c : value) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

using Labels = std::vector<std::pair<std::string, std::string>>;

// One metric family: a name, a help text, a type ("counter" or "gauge") and
// its samples. A counter's name ends in _total.
class Family {
public:
    Family(std::string name, std::string help, const char* type)
        : name_(std::move(name)), help_(std::move(help)), type_(type) {}
    void Add(const Labels& labels, std::uint64_t value) {
        std::string line = name_;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            line += (i == 0 ? "{" : ",") + labels[i].first + "=\"" + LabelValue(labels[i].second) + "\"";
        }
        if (!labels.empty()) line += "}";
        samples_.push_back(line + " " + std::to_string(value) + "\n");
    }
    // A value with a fraction (seconds, ratios).
    void AddFraction(const Labels& labels, double value) {
        std::string line = name_;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            line += (i == 0 ? "{" : ",") + labels[i].first + "=\"" + LabelValue(labels[i].second) + "\"";
        }
        if (!labels.empty()) line += "}";
        char number[32];
        std::snprintf(number, sizeof number, "%.9g", value);
        samples_.push_back(line + " " + number + "\n");
    }
    bool Empty() const { return samples_.empty(); }
    std::string Text() const {
        std::string text = "# HELP " + name_ + " " + help_ + "\n# TYPE " + name_ + " " + type_ + "\n";
        for (const std::string& sample : samples_) text += sample;
        return text;
    }

private:
    std::string name_, help_;
    const char* type_;
    std::vector<std::string> samples_;
};

}  // namespace metrics

#endif  // KESTRUNE_INFO_METRICS_TEXT_H
