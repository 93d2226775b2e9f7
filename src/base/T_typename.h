// Type names as the map reports spell them in their location lines: "class TCString",
// "unsigned long", "class CRes *", "char const *", and "> >" between closing brackets.
#pragma once
#include <cxxabi.h>

#include <cstdlib>
#include <string>
#include <type_traits>
#include <typeinfo>

template <class T>
std::string TCTypeName() {
  if constexpr (std::is_pointer_v<T>) {
    return TCTypeName<std::remove_pointer_t<T>>() + " *";
  } else if constexpr (std::is_const_v<T>) {
    return TCTypeName<std::remove_const_t<T>>() + " const";
  } else {
    int status = 0;
    char* d = abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status);
    std::string name = (status == 0 && d) ? d : typeid(T).name();
    std::free(d);
    if constexpr (std::is_class_v<T>) name = "class " + name;
    if constexpr (std::is_union_v<T>) name = "union " + name;
    if constexpr (std::is_enum_v<T>) name = "enum " + name;
    return name;
  }
}

// "Name<A,B>" with a blank before a closing bracket that follows another.
inline std::string TCTemplateName(const char* name, std::initializer_list<std::string> args) {
  std::string s = name;
  s += '<';
  bool first = true;
  for (const auto& a : args) {
    if (!first) s += ',';
    s += a;
    first = false;
  }
  if (!s.empty() && s.back() == '>') s += ' ';
  s += '>';
  return s;
}
