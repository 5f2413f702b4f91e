// Saturating arithmetic for the optimiser's costs and weights. Every sum and product
// stays within [0, M], M being the greatest finite double: a result that would pass M,
// and any non-finite or negative operand, gives M instead of infinity or NaN.
#pragma once

#include <cmath>
#include <limits>

namespace tessaloom::optimizer::OrganizationOptimizer {

inline constexpr double kGreatestFiniteDouble = std::numeric_limits<double>::max();

// A value with the flag that tells it was cut off at M.
struct SaturatedValue {
  double value = 0;
  bool overflow = false;
  bool operator==(const SaturatedValue&) const = default;
};

// w × d: M with overflow when either operand is not finite or is negative, or when the
// product would pass M; 0 when either is 0 (checked after the first two rules).
inline SaturatedValue saturatingProductReporting(double w, double d) {
  constexpr double M = kGreatestFiniteDouble;
  if (!std::isfinite(w) || !std::isfinite(d)) return {M, true};
  if (w < 0 || d < 0) return {M, true};
  if (w == 0 || d == 0) return {0, false};
  if (M / d < w) return {M, true};
  const double product = w * d;
  // M / d may round up, so the product can still leave the finite range.
  if (!std::isfinite(product)) return {M, true};
  return {product, false};
}

// sum + term: M with overflow when the sum is not finite, the term is not finite or is
// negative (negative zero is not), or the term exceeds M − sum. Once at M a sum stays
// there: a positive term overflows, a zero term leaves it.
inline SaturatedValue saturatingSumReporting(double sum, double term) {
  constexpr double M = kGreatestFiniteDouble;
  if (!std::isfinite(sum) || !std::isfinite(term) || term < 0 || term > M - sum) return {M, true};
  const double total = sum + term;
  if (!std::isfinite(total)) return {M, true};
  return {total, false};
}

inline double saturatingProduct(double w, double d) { return saturatingProductReporting(w, d).value; }
inline double saturatingSum(double sum, double term) { return saturatingSumReporting(sum, term).value; }

// A running saturating sum that remembers whether it ever overflowed.
class SaturatingSum {
 public:
  void add(double term) {
    const SaturatedValue next = saturatingSumReporting(value_, term);
    value_ = next.value;
    overflowed_ = overflowed_ || next.overflow;
  }
  double value() const { return value_; }
  bool overflowed() const { return overflowed_; }

 private:
  double value_ = 0;
  bool overflowed_ = false;
};

}  // namespace tessaloom::optimizer::OrganizationOptimizer
