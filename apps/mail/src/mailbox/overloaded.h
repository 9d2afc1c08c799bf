#pragma once
// Visitor from lambdas, for the tagged unions (commands, events, intents).

namespace mail {

template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// Spelled out for compilers without aggregate deduction (clang 16, which builds the fuzzers).
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace mail
