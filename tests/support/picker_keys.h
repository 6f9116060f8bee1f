// Test support for the picker: key scripts written by key name, as the DOS
// keyboard delivers them (an extended key is 0 and then its scan code).
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// "Home", "Up", "PgUp", "Left", "Right", "End", "Down", "PgDn" give 0 and the
// scan code; "Enter" 13, "Esc" 27; any one-character name gives its code.
inline std::vector<int> Keys(std::initializer_list<std::string_view> names) {
  struct Named {
    std::string_view name;
    int scan;
  };
  static constexpr Named Extended[] = {{"Home", 71},  {"Up", 72},  {"PgUp", 73}, {"Left", 75},
                                       {"Right", 77}, {"End", 79}, {"Down", 80}, {"PgDn", 81}};
  std::vector<int> codes;
  for (const std::string_view name : names) {
    if (name == "Enter") {
      codes.push_back(13);
      continue;
    }
    if (name == "Esc") {
      codes.push_back(27);
      continue;
    }
    if (name.size() == 1) {
      codes.push_back(static_cast<unsigned char>(name[0]));
      continue;
    }
    bool known = false;
    for (const Named& key : Extended) {
      if (key.name == name) {
        codes.push_back(0);
        codes.push_back(key.scan);
        known = true;
      }
    }
    if (!known) throw std::invalid_argument("no such key");
  }
  return codes;
}

// The same key n times.
inline std::vector<int> Repeated(std::string_view name, int n) {
  std::vector<int> codes;
  for (int i = 0; i < n; ++i) {
    for (const int code : Keys({name})) codes.push_back(code);
  }
  return codes;
}

inline std::vector<int> Then(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Names parameterised cases after their `name` field.
struct CaseName {
  template <typename Info>
  std::string operator()(const Info& row) const {
    return row.param.name;
  }
};
