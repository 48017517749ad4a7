// LayoutSolver: an incremental linear constraint solver (the Cassowary
// simplex method) for Auto Layout. Constraints are linear equalities or
// inequalities over variables, each with a priority: 1000 and above is
// required, anything lower is optional. Optional constraints are weighed
// lexicographically by priority: an error at a higher priority is never
// traded for any amount of error at lower priorities; errors at one priority
// add up. Edit variables take suggested values at an optional priority.
// Results are deterministic: symbols are created and visited in a fixed
// order, so the same sequence of calls always gives the same values.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::platform {

inline constexpr double kRequiredPriority = 1000;

// A solver variable: a shared handle; the solver writes its value.
class LayoutVariable {
 public:
  LayoutVariable();
  explicit LayoutVariable(std::string name);
  double value() const { return data_->value; }
  void setValue(double v) { data_->value = v; }
  const std::string& name() const { return data_->name; }
  std::uint64_t id() const { return data_->id; }
  friend bool operator==(const LayoutVariable& a, const LayoutVariable& b) { return a.data_ == b.data_; }
  friend bool operator<(const LayoutVariable& a, const LayoutVariable& b) { return a.id() < b.id(); }

 private:
  struct Data {
    std::uint64_t id;
    std::string name;
    double value = 0;
  };
  std::shared_ptr<Data> data_;
};

struct LinearTerm {
  LayoutVariable variable;
  double coefficient = 1;
};

// sum(coefficient * variable) + constant
struct LinearExpression {
  std::vector<LinearTerm> terms;
  double constant = 0;

  LinearExpression() = default;
  LinearExpression(double c) : constant(c) {}  // NOLINT: numbers are expressions
  LinearExpression(const LayoutVariable& v) : terms{{v, 1}} {}  // NOLINT
  double value() const;
};

LinearExpression operator+(LinearExpression a, const LinearExpression& b);
LinearExpression operator-(LinearExpression a, const LinearExpression& b);
LinearExpression operator*(LinearExpression a, double k);
LinearExpression operator*(double k, LinearExpression a);
LinearExpression operator-(LinearExpression a);

enum class Relation { lessOrEqual, equal, greaterOrEqual };

// lhs relation rhs at a priority (1000 = required).
struct LinearConstraint {
  LinearExpression expression;  // lhs - rhs
  Relation relation = Relation::equal;
  double priority = kRequiredPriority;

  LinearConstraint() = default;
  LinearConstraint(const LinearExpression& lhs, Relation r, const LinearExpression& rhs,
                   double prio = kRequiredPriority)
      : expression(lhs - rhs), relation(r), priority(prio) {}
  bool isRequired() const { return priority >= kRequiredPriority; }
};

enum class SolverStatus { ok, unsatisfiable, duplicate, unknown, badStrength };

class LayoutSolver {
 public:
  using ConstraintId = std::uint64_t;

  LayoutSolver();
  ~LayoutSolver();
  LayoutSolver(const LayoutSolver&) = delete;
  LayoutSolver& operator=(const LayoutSolver&) = delete;

  // Adds a constraint; on success `id` identifies it for removal. A required
  // constraint that conflicts with the required ones already present is not
  // added (unsatisfiable) and leaves the solver as it was.
  SolverStatus addConstraint(const LinearConstraint& c, ConstraintId* id = nullptr);
  SolverStatus removeConstraint(ConstraintId id);
  bool hasConstraint(ConstraintId id) const;

  // Edit variables: an optional equality var == suggested value.
  SolverStatus addEditVariable(const LayoutVariable& v, double priority);
  SolverStatus removeEditVariable(const LayoutVariable& v);
  bool hasEditVariable(const LayoutVariable& v) const;
  SolverStatus suggestValue(const LayoutVariable& v, double value);

  // Writes the current solution into every variable the solver knows.
  void updateVariables();
  void reset();

  std::size_t constraintCount() const;
  void swap(LayoutSolver& other) noexcept { impl_.swap(other.impl_); }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavrin::platform
