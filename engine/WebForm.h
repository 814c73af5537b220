// A web form: named text fields in the order added, sent as a form POST (WebRequest::Post).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace keel::engine {

class WebForm {
public:
    void AddField(std::string name, std::string value) {
        entries.emplace_back(std::move(name), std::move(value));
    }
    const std::vector<std::pair<std::string, std::string>>& fields() const { return entries; }

private:
    std::vector<std::pair<std::string, std::string>> entries;
};

}  // namespace keel::engine
