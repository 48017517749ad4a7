/*
 * Keeps a simplex tableau that grows and shrinks one constraint at a time. Each constraint becomes
 * a row reading 0 = constant + cells, is solved for one symbol, and that symbol is then replaced
 * by its row in the other rows and in the objective. Optional constraints add error symbols whose
 * weighted sum is the objective, and optimize() pivots until it can fall no further. Suggested
 * values only shift row constants, so the dual simplex repairs them instead. Callers read results
 * from their variables, which change only in updateVariables(), so it has to run after a batch of
 * edits.
 */
#include "platform/ui/layout_solver.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

namespace tavrin::platform {

namespace {

// An absolute tolerance for coefficients and constants alike. A cell whose coefficient falls below
// it is removed from its row, so rounding noise does not survive as a pivot candidate.
constexpr double kEpsilon = 1e-8;
bool nearZero(double v) { return std::fabs(v) < kEpsilon; }

// Shared by all solvers, so an id names one variable across the process and can key the per-solver
// maps.
std::atomic<std::uint64_t> nextVariableId{1};

enum class SymbolType : std::uint8_t { invalid, external, slack, error, dummy };

// Identity and order come from the id alone; the type is carried along and not compared. Ids are
// handed out from 1, so 0 belongs to the invalid symbol.
struct Symbol {
  std::uint64_t id = 0;
  SymbolType type = SymbolType::invalid;
  bool valid() const { return type != SymbolType::invalid; }
  friend bool operator<(const Symbol& a, const Symbol& b) { return a.id < b.id; }
  friend bool operator==(const Symbol& a, const Symbol& b) { return a.id == b.id; }
};

// A weight per priority level, highest level first; compared lexicographically.
struct Weight {
  std::vector<std::pair<double, double>> levels;  // (priority, coefficient)

  static Weight at(double priority, double coefficient) { return Weight{{{priority, coefficient}}}; }

  // Adds o * k level by level. Levels that cancel to near zero are erased, which is what lets
  // isZero() test for an empty list.
  void addScaled(const Weight& o, double k) {
    for (const auto& entry : o.levels) {
      // Plain names: clang 14 cannot capture structured bindings.
      const double level = entry.first;
      const double c = entry.second;
      // Levels run from high to low, so the first one not above the new level is either its match
      // or its insertion point: with 1000 and 250 present, 750 goes in before 250.
      auto it = std::find_if(levels.begin(), levels.end(), [&](const auto& p) { return p.first <= level; });
      if (it != levels.end() && it->first == level) {
        it->second += c * k;
        if (nearZero(it->second)) levels.erase(it);
      } else if (!nearZero(c * k)) {
        levels.insert(it, {level, c * k});
      }
    }
  }
  bool isZero() const { return levels.empty(); }
  // Sign of the first level that is not near zero.
  int sign() const {
    // A lower level counts only when those above it are near zero: -1 at 750 with +40 at 250 is
    // negative.
    for (const auto& l : levels) {
      if (!nearZero(l.second)) return l.second < 0 ? -1 : 1;
    }
    return 0;
  }
};

// Uniform arithmetic so one row type serves constraints (double) and the
// objective (Weight).
void addScaled(double& a, double b, double k) { a += b * k; }
void addScaled(Weight& a, const Weight& b, double k) { a.addScaled(b, k); }
bool isZero(double v) { return nearZero(v); }
bool isZero(const Weight& w) { return w.isZero(); }
double scaled(double v, double k) { return v * k; }
Weight scaled(const Weight& w, double k) {
  Weight r;
  r.addScaled(w, k);
  return r;
}

template <class T>
struct BasicRow {
  std::vector<std::pair<Symbol, T>> cells;  // sorted by symbol id
  T constant{};

  typename std::vector<std::pair<Symbol, T>>::iterator find(Symbol s) {
    auto it = std::lower_bound(cells.begin(), cells.end(), s, [](const auto& c, Symbol x) { return c.first < x; });
    return (it != cells.end() && it->first == s) ? it : cells.end();
  }
  const T* coefficient(Symbol s) const {
    auto it = std::lower_bound(cells.begin(), cells.end(), s, [](const auto& c, Symbol x) { return c.first < x; });
    return (it != cells.end() && it->first == s) ? &it->second : nullptr;
  }
  // Adds c * k to the cell of s, creating the cell if needed and erasing it if the sum cancels.
  // Absent and zero therefore mean the same thing to the readers of a row.
  template <class U>
  void insert(Symbol s, const U& c, double k = 1.0) {
    auto it = std::lower_bound(cells.begin(), cells.end(), s, [](const auto& cell, Symbol x) { return cell.first < x; });
    if (it != cells.end() && it->first == s) {
      addScaled(it->second, c, k);
      if (isZero(it->second)) cells.erase(it);
      return;
    }
    T v{};
    addScaled(v, c, k);
    if (!isZero(v)) cells.insert(it, {s, std::move(v)});
  }
  // this += row * k, where row is a constraint row: one merge of the two
  // sorted cell lists.
  template <class U>
  void insertRow(const BasicRow<U>& row, const T& k) {
    addScaledProduct(constant, k, row.constant);
    // Point updates cost a search and a shift for each cell, so they are used only when the target
    // has more than 16 times as many cells: a 3-cell row takes this way into 49 cells, but not
    // into 48.
    if (row.cells.size() * 16 < cells.size()) {
      // A short row into a long one (the objective): point updates.
      for (const auto& [sym, c] : row.cells) insertScaled(sym, k, c);
      return;
    }
    // The merge is built in a buffer kept from the last merge (the old cells
    // become the next one's buffer): substitutions run by the thousand.
    thread_local std::vector<std::pair<Symbol, T>> merged;
    merged.clear();
    merged.reserve(cells.size() + row.cells.size());
    auto a = cells.begin();
    auto b = row.cells.begin();
    while (a != cells.end() || b != row.cells.end()) {
      // The smaller id goes first, so the merged list stays sorted, which the binary searches in
      // find() and coefficient() depend on.
      if (b == row.cells.end() || (a != cells.end() && a->first < b->first)) {
        merged.push_back(std::move(*a++));
        continue;
      }
      if (a != cells.end() && a->first == b->first) {
        T sum = std::move(a->second);
        addScaled(sum, k, b->second);
        if (!isZero(sum)) merged.emplace_back(a->first, std::move(sum));
        ++a;
      } else {
        T add = scaled(k, b->second);
        if (!isZero(add)) merged.emplace_back(b->first, std::move(add));
      }
      ++b;
    }
    cells.swap(merged);
    merged.clear();
  }
  // cell(s) += k * c without a temporary for existing cells.
  void insertScaled(Symbol s, const T& k, double c) {
    auto it = std::lower_bound(cells.begin(), cells.end(), s, [](const auto& cell, Symbol x) { return cell.first < x; });
    if (it != cells.end() && it->first == s) {
      addScaled(it->second, k, c);
      if (isZero(it->second)) cells.erase(it);
      return;
    }
    T v = scaled(k, c);
    if (!isZero(v)) cells.insert(it, {s, std::move(v)});
  }
  void remove(Symbol s) {
    auto it = find(s);
    if (it != cells.end()) cells.erase(it);
  }
  static void addScaledProduct(T& target, const T& k, double c) { addScaled(target, k, c); }
};

using Row = BasicRow<double>;
using ObjectiveRow = BasicRow<Weight>;

// A row states that its sum equals 0, so negating the whole of it keeps its meaning.
void reverseSign(Row& r) {
  r.constant = -r.constant;
  for (auto& c : r.cells) c.second = -c.second;
}

// Solves the row for `s` (which must be in the row): s = rest.
void solveFor(Row& r, Symbol s) {
  // Dividing by the negated coefficient moves s to the other side: 0 = 10 + 2s - 4t has k = -0.5
  // and becomes s = -5 + 2t. The iterator is used unchecked, hence the precondition.
  auto it = r.find(s);
  double k = -1.0 / it->second;
  r.cells.erase(it);
  r.constant *= k;
  for (auto& c : r.cells) c.second *= k;
}

// Turns a row that defines lhs into one that defines rhs, which is the algebra of a pivot. a = 6 -
// 2b is first written as 0 = 6 - 2b - a and then solved to b = 3 - 0.5a.
void solveFor(Row& r, Symbol lhs, Symbol rhs) {
  r.insert(lhs, -1.0);
  solveFor(r, rhs);
}

template <class T>
void substitute(BasicRow<T>& target, Symbol s, const Row& row) {
  auto it = target.find(s);
  if (it == target.cells.end()) return;
  // The coefficient is moved out before the erase, which invalidates the iterator, and the cell
  // has to go because the row's cells take its place.
  T k = std::move(it->second);
  target.cells.erase(it);
  target.insertRow(row, k);
}

struct SymbolHash {
  std::size_t operator()(const Symbol& s) const noexcept { return std::hash<std::uint64_t>()(s.id); }
};
// Rows by their basic symbol; looked up, never walked in order.
using Rows = std::unordered_map<Symbol, Row, SymbolHash>;

// The symbols made for one constraint, by which it is found again later. The marker is its slack,
// first error or dummy; other is set only for optional constraints and is an error symbol.
struct Tag {
  Symbol marker;
  Symbol other;
};

// The constraint is kept in its original form because the tableau cannot give it back after
// pivoting; a rebuild replays it, and removal needs its priority.
struct ConstraintRecord {
  LinearConstraint constraint;
  Tag tag;
};

struct EditRecord {
  LayoutSolver::ConstraintId constraint = 0;
  Tag tag;
  // The value last suggested; the next suggestion is applied as the difference from it.
  double constant = 0;
};

}  // namespace

LayoutVariable::LayoutVariable() : LayoutVariable(std::string()) {}
// Copies of a variable share this data, so a value written through the solver's copy is seen by
// the caller's.
LayoutVariable::LayoutVariable(std::string name)
    : data_(std::make_shared<Data>(Data{nextVariableId++, std::move(name), 0})) {}

double LinearExpression::value() const {
  double v = constant;
  for (const auto& t : terms) v += t.coefficient * t.variable.value();
  return v;
}

// Terms are joined without merging repeats: x + x keeps two terms of coefficient 1, and
// createRow() adds them up to 2.
LinearExpression operator+(LinearExpression a, const LinearExpression& b) {
  a.terms.insert(a.terms.end(), b.terms.begin(), b.terms.end());
  a.constant += b.constant;
  return a;
}
LinearExpression operator*(LinearExpression a, double k) {
  for (auto& t : a.terms) t.coefficient *= k;
  a.constant *= k;
  return a;
}
LinearExpression operator*(double k, LinearExpression a) { return std::move(a) * k; }
LinearExpression operator-(LinearExpression a) { return std::move(a) * -1.0; }
LinearExpression operator-(LinearExpression a, const LinearExpression& b) { return std::move(a) + (-b); }

// The tableau and its bookkeeping. A symbol with a row of its own is basic and has that row's
// constant as its value; a symbol without one stands at 0. External symbols may take either sign,
// while slack and error symbols must end up at 0 or more.
struct LayoutSolver::Impl {
  std::uint64_t nextSymbol = 1;
  ConstraintId nextConstraint = 1;
  // Ordered by id, and ids grow, so walking the map replays the constraints in the order they were
  // added.
  std::map<ConstraintId, ConstraintRecord> constraints;
  // Entries stay when a variable's last constraint is removed, so updateVariables() goes on
  // writing to it until the solver is reset.
  std::map<std::uint64_t, std::pair<LayoutVariable, Symbol>> variables;  // by variable id
  std::map<std::uint64_t, EditRecord> edits;                             // by variable id
  Rows rows;
  // Keys of rows whose constant went below zero. An entry may be out of date by the time it is
  // read, so dualOptimize() checks the row again.
  std::vector<Symbol> infeasible;
  ObjectiveRow objective;
  // Objective cells changed since the last optimum: every other non-dummy
  // cell is known not to be negative, so the entering symbol is looked for
  // among these only (the lowest negative one, as a full scan would find).
  std::vector<Symbol> touched;
  // Set only while addWithArtificialVariable() optimizes; substituteAll() then applies each pivot
  // to it as well as to the main objective.
  std::unique_ptr<ObjectiveRow> artificial;

  // For each symbol (by id), the keys of the rows that may hold it: a
  // superset with repeats, kept cheaply as flat lists; users check the row and
  // the coefficient. Sorted and made unique when read.
  std::vector<std::vector<Symbol>> columns;

  Symbol makeSymbol(SymbolType t) { return Symbol{nextSymbol++, t}; }

  std::vector<Symbol>& column(std::uint64_t id) {
    // Grows at least twofold, so 16 lists become 32 when id 16 arrives. A resize invalidates
    // references returned earlier, so they must not be held across another call.
    if (id >= columns.size()) columns.resize(std::max<std::size_t>(id + 1, columns.size() * 2));
    return columns[id];
  }
  void dropColumn(std::uint64_t id) {
    // Swapping with an empty vector gives the memory back, which clear() would not do; symbol ids
    // are not reused, so the list would otherwise stay allocated.
    if (id < columns.size()) std::vector<Symbol>().swap(columns[id]);
  }
  void indexRow(Symbol key, const Row& r) {
    for (const auto& c : r.cells) {
      std::vector<Symbol>& keys = column(c.first.id);
      // Checking only the last key stops immediate repeats at constant cost; rowsWith() removes
      // the rest.
      if (keys.empty() || !(keys.back() == key)) keys.push_back(key);
    }
  }
  void putRow(Symbol key, Row row) {
    indexRow(key, row);
    rows.emplace(key, std::move(row));
  }
  // Takes a row out of the tableau before it is rewritten. The iterator is dead afterwards, and
  // the columns still name the old key, which is why their readers look the row up again.
  Row takeRow(Rows::iterator it) {
    Row r = std::move(it->second);
    rows.erase(it);
    return r;
  }
  enum class Column { keep, take };
  // Returns a list of its own because callers may change the columns while walking it. Sorting by
  // id also fixes the visiting order, and with it how ties between rows are settled.
  std::vector<Symbol> rowsWith(Symbol s, Column column = Column::keep) {
    if (s.id >= columns.size()) return {};
    std::vector<Symbol>& keys = columns[s.id];
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    if (column == Column::take) return std::exchange(keys, {});
    return keys;
  }

  Symbol variableSymbol(const LayoutVariable& v) {
    auto it = variables.find(v.id());
    if (it != variables.end()) return it->second.second;
    Symbol s = makeSymbol(SymbolType::external);
    variables.emplace(v.id(), std::make_pair(v, s));
    return s;
  }

  // Builds the row for c and fills tag with its new symbols. Error terms go straight into the
  // objective here, before the row itself is placed.
  Row createRow(const LinearConstraint& c, Tag& tag) {
    Row row;
    row.constant = c.expression.constant;
    for (const auto& t : c.expression.terms) {
      if (nearZero(t.coefficient)) continue;
      Symbol s = variableSymbol(t.variable);
      auto r = rows.find(s);
      if (r != rows.end()) {
        // A basic variable is replaced by its row, so the new row mentions only symbols that have
        // no row of their own.
        row.insertRow(r->second, t.coefficient);
      } else {
        row.insert(s, t.coefficient);
      }
    }
    const bool required = c.isRequired();
    if (c.relation != Relation::equal) {
      // x <= 100 becomes 0 = x - 100 + slack, and >= takes the slack with a minus. When optional,
      // the error has the opposite sign to the slack and absorbs the excess: x = 130 gives an
      // error of 30.
      double k = c.relation == Relation::lessOrEqual ? 1.0 : -1.0;
      Symbol slack = makeSymbol(SymbolType::slack);
      tag.marker = slack;
      row.insert(slack, k);
      if (!required) {
        Symbol err = makeSymbol(SymbolType::error);
        tag.other = err;
        row.insert(err, -k);
        objective.insert(err, Weight::at(c.priority, 1.0));
        touched.push_back(err);
      }
    } else if (!required) {
      // An optional equality may miss on either side, and both errors must be non-negative: for x
      // == 100, x = 130 gives plus = 30 and x = 90 gives minus = 10.
      Symbol plus = makeSymbol(SymbolType::error);
      Symbol minus = makeSymbol(SymbolType::error);
      tag.marker = plus;
      tag.other = minus;
      row.insert(plus, -1.0);
      row.insert(minus, 1.0);
      objective.insert(plus, Weight::at(c.priority, 1.0));
      objective.insert(minus, Weight::at(c.priority, 1.0));
      touched.push_back(plus);
      touched.push_back(minus);
    } else {
      // A required equality leaves no slack, but removal still needs a marker to find it by. The
      // entering choices skip dummies, so optimizing does not move them away from 0.
      Symbol dummy = makeSymbol(SymbolType::dummy);
      tag.marker = dummy;
      row.insert(dummy, 1.0);
    }
    // chooseSubject() and the artificial variable both count on a constant that is not negative.
    if (row.constant < 0) reverseSign(row);
    return row;
  }

  // Picks the symbol the new row can be solved for without a search. An external one will do with
  // any sign; failing that, one of the constraint's own new symbols; an invalid result sends the
  // caller to the other methods.
  static Symbol chooseSubject(const Row& row, const Tag& tag) {
    for (const auto& c : row.cells) {
      if (c.first.type == SymbolType::external) return c.first;
    }
    for (Symbol s : {tag.marker, tag.other}) {
      if (s.type == SymbolType::slack || s.type == SymbolType::error) {
        const double* k = row.coefficient(s);
        // With a negative coefficient and a constant of at least 0 the solved value is not
        // negative: 0 = 5 - 2s gives s = 2.5.
        if (k && *k < 0) return s;
      }
    }
    return Symbol{};
  }

  static bool allDummies(const Row& row) {
    return std::all_of(row.cells.begin(), row.cells.end(),
                       [](const auto& c) { return c.first.type == SymbolType::dummy; });
  }

  // Replaces s by its row everywhere. The row must already be out of the tableau; the caller then
  // stores it under s, or drops it to remove s altogether.
  void substituteAll(Symbol s, const Row& row) {
    // The column is dropped afterwards: take it rather than copy it.
    std::vector<Symbol> keys = rowsWith(s, Column::take);
    for (Symbol key : keys) {
      auto it = rows.find(key);
      if (it == rows.end() || !it->second.coefficient(s)) continue;
      substitute(it->second, s, row);
      // The target row now holds the cells of the substituted row, so it has to be listed in their
      // columns or later pivots would miss it.
      indexRow(key, row);
      if (key.type != SymbolType::external && it->second.constant < 0) infeasible.push_back(key);
    }
    dropColumn(s.id);
    // Has to be asked before the substitution, which removes s from the objective.
    if (objective.coefficient(s)) touchCells(row);
    substitute(objective, s, row);
    if (artificial) substitute(*artificial, s, row);
  }

  void touchCells(const Row& row) {
    for (const auto& c : row.cells) touched.push_back(c.first);
  }

  static Symbol enteringSymbol(const ObjectiveRow& obj) {
    // Cells are sorted by id, so this takes the lowest negative one, as Bland's rule does to keep
    // the simplex from cycling.
    for (const auto& c : obj.cells) {
      if (c.first.type != SymbolType::dummy && c.second.sign() < 0) return c.first;
    }
    return Symbol{};
  }

  Symbol enteringFromTouched() {
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (Symbol s : touched) {
      if (s.type == SymbolType::dummy) continue;
      const Weight* w = objective.coefficient(s);
      if (w && w->sign() < 0) return s;
    }
    return Symbol{};
  }

  // Finds the row that limits how far the entering symbol can rise. For a = 6 - 2e and b = 4 - e
  // the ratios are 3 and 4, so a leaves: at e = 3, b is 1, whereas e = 4 would push a to -2.
  // External rows set no limit, since they may be negative.
  Rows::iterator leavingRow(Symbol entering) {
    double ratio = std::numeric_limits<double>::max();
    auto found = rows.end();
    for (Symbol key : rowsWith(entering)) {
      auto it = rows.find(key);
      if (it == rows.end() || it->first.type == SymbolType::external) continue;
      const double* k = it->second.coefficient(entering);
      if (!k || *k >= 0) continue;
      double r = -it->second.constant / *k;
      if (r < ratio) {
        ratio = r;
        found = it;
      }
    }
    return found;
  }

  // Pivots until no cell can lower the objective. Only the main objective has a touched list; the
  // artificial one is scanned in full.
  bool optimize(ObjectiveRow& obj) {
    const bool main = &obj == &objective;
    for (;;) {
      Symbol entering = main ? enteringFromTouched() : enteringSymbol(obj);
      if (!entering.valid()) {
        if (main) touched.clear();
        return true;
      }
      auto it = leavingRow(entering);
      if (it == rows.end()) return false;  // unbounded: cannot happen with error terms >= 0
      Symbol leaving = it->first;
      Row row = takeRow(it);
      solveFor(row, leaving, entering);
      substituteAll(entering, row);
      putRow(entering, std::move(row));
    }
  }

  // Picks the symbol that lifts a negative row at the least cost. For -4 + 2a + b with costs 6 and
  // 4 at one priority, the ratios are 3 and 4, so a enters at 2. Taking the smallest ratio keeps
  // the objective's cells from turning negative; on a tie the lowest id stays.
  Symbol dualEnteringSymbol(const Row& row) const {
    Symbol entering;
    Weight best;
    bool have = false;
    for (const auto& [s, k] : row.cells) {
      if (k <= 0 || s.type == SymbolType::dummy) continue;
      const Weight* w = objective.coefficient(s);
      Weight ratio = w ? scaled(*w, 1.0 / k) : Weight{};
      if (have) {
        Weight diff = ratio;
        diff.addScaled(best, -1.0);
        if (diff.sign() >= 0) continue;
      }
      best = ratio;
      entering = s;
      have = true;
    }
    return entering;
  }

  // Repairs rows that went negative while the objective is still optimal, which is the case after
  // constants alone have changed. A pivot may queue further rows. Returns false if a row has no
  // symbol that could lift it.
  bool dualOptimize() {
    while (!infeasible.empty()) {
      Symbol leaving = infeasible.back();
      infeasible.pop_back();
      auto it = rows.find(leaving);
      if (it == rows.end() || nearZero(it->second.constant) || it->second.constant >= 0) continue;
      Symbol entering = dualEnteringSymbol(it->second);
      if (!entering.valid()) return false;
      Row row = takeRow(it);
      solveFor(row, leaving, entering);
      substituteAll(entering, row);
      putRow(entering, std::move(row));
    }
    return true;
  }

  static Symbol anyPivotableSymbol(const Row& row) {
    for (const auto& c : row.cells) {
      if (c.first.type == SymbolType::slack || c.first.type == SymbolType::error) return c.first;
    }
    return Symbol{};
  }

  // Places a row that has no usable subject: a temporary symbol is set equal to the row and then
  // minimized. If it reaches 0 the constraint can be met along with the others. On false the
  // tableau may be left half changed, and the caller has to rebuild it.
  bool addWithArtificialVariable(const Row& row) {
    Symbol art = makeSymbol(SymbolType::slack);
    putRow(art, row);
    artificial = std::make_unique<ObjectiveRow>();
    artificial->insertRow(row, Weight::at(kRequiredPriority, 1.0));
    optimize(*artificial);
    bool success = artificial->constant.sign() == 0;
    artificial.reset();
    auto it = rows.find(art);
    if (it != rows.end()) {
      Row r = takeRow(it);
      if (r.cells.empty()) return success;
      // The temporary symbol is still basic, so it is pivoted out to get rid of its row. After a
      // successful solve its value is 0, so the swap moves no other value.
      Symbol entering = anyPivotableSymbol(r);
      if (!entering.valid()) return false;
      solveFor(r, art, entering);
      substituteAll(entering, r);
      putRow(entering, std::move(r));
    }
    // The symbol now has no row and stands at 0, so its cells can be dropped. Left in place, it
    // could enter again and let the constraint be violated.
    for (Symbol key : rowsWith(art)) {
      if (auto it = rows.find(key); it != rows.end()) it->second.remove(art);
    }
    dropColumn(art.id);
    objective.remove(art);
    return success;
  }

  // Takes one error's cost out of the objective. If the error is basic, its cost was spread over
  // the cells of its row, so the whole row is subtracted: an error of 5 + 2s at 750 takes back
  // both the 5 and the 2s.
  void removeMarkerEffects(Symbol marker, double priority) {
    auto it = rows.find(marker);
    if (it != rows.end()) {
      touchCells(it->second);
      objective.insertRow(it->second, Weight::at(priority, -1.0));
    } else {
      touched.push_back(marker);
      objective.insert(marker, Weight::at(priority, -1.0));
    }
  }

  void removeConstraintEffects(const ConstraintRecord& rec) {
    if (rec.tag.marker.type == SymbolType::error) removeMarkerEffects(rec.tag.marker, rec.constraint.priority);
    if (rec.tag.other.type == SymbolType::error) removeMarkerEffects(rec.tag.other, rec.constraint.priority);
  }

  // Chooses the row to swap with a marker that has no row. Restricted rows with a negative
  // coefficient come first, by the usual ratio. If there are none, the smallest constant /
  // coefficient is taken: for 6 + 2m and 4 + m the ratios are 3 and 4, and m = -3 leaves 0 and 1.
  // An external row is the last resort.
  Rows::iterator markerLeavingRow(Symbol marker) {
    double r1 = std::numeric_limits<double>::max(), r2 = r1;
    auto first = rows.end(), second = rows.end(), third = rows.end();
    for (Symbol key : rowsWith(marker)) {
      auto it = rows.find(key);
      if (it == rows.end()) continue;
      const double* k = it->second.coefficient(marker);
      if (!k) continue;
      if (it->first.type == SymbolType::external) {
        third = it;
      } else if (*k < 0) {
        double r = -it->second.constant / *k;
        if (r < r1) {
          r1 = r;
          first = it;
        }
      } else {
        double r = it->second.constant / *k;
        if (r < r2) {
          r2 = r;
          second = it;
        }
      }
    }
    if (first != rows.end()) return first;
    if (second != rows.end()) return second;
    return third;
  }

  // Undo of a constraint whose row could not be placed: drop its objective
  // terms so a failed add leaves no trace.
  void dropObjectiveTerms(const LinearConstraint& c, const Tag& tag) {
    for (Symbol s : {tag.marker, tag.other}) {
      if (s.type == SymbolType::error) {
        objective.insert(s, Weight::at(c.priority, -1.0));
        touched.push_back(s);
      }
    }
  }
};

LayoutSolver::LayoutSolver() : impl_(std::make_unique<Impl>()) {}
// Defined here because the unique_ptr can only destroy Impl where its type is complete.
LayoutSolver::~LayoutSolver() = default;

SolverStatus LayoutSolver::addConstraint(const LinearConstraint& c, ConstraintId* id) {
  Impl& s = *impl_;
  Tag tag;
  Row row = s.createRow(c, tag);
  Symbol subject = Impl::chooseSubject(row, tag);
  // Only markers of required equalities are left, so the row repeats or contradicts earlier ones.
  // After x == 100, a second x == 100 has constant 0 and is kept under its own dummy; x == 120
  // leaves 20 and is refused.
  if (!subject.valid() && Impl::allDummies(row)) {
    if (!nearZero(row.constant)) {
      s.dropObjectiveTerms(c, tag);
      return SolverStatus::unsatisfiable;
    }
    subject = tag.marker;
  }
  if (!subject.valid()) {
    // A failed artificial solve may already have pivoted; rebuild from the
    // recorded constraints so a refusal leaves the solver as it was.
    if (!s.addWithArtificialVariable(row)) {
      std::vector<std::pair<ConstraintId, LinearConstraint>> keep;
      for (const auto& [cid, rec] : s.constraints) keep.emplace_back(cid, rec.constraint);
      auto edits = s.edits;
      auto vars = s.variables;
      ConstraintId next = s.nextConstraint;
      // This destroys the old state, so s dangles from here on; what the rebuild needs was copied
      // out above.
      impl_ = std::make_unique<Impl>();
      for (auto& [cid, cons] : keep) {
        Tag t;
        Impl& n = *impl_;
        Row r = n.createRow(cons, t);
        Symbol sub = Impl::chooseSubject(r, t);
        if (!sub.valid() && Impl::allDummies(r)) sub = t.marker;
        if (!sub.valid()) {
          n.addWithArtificialVariable(r);
        } else {
          solveFor(r, sub);
          n.substituteAll(sub, r);
          n.putRow(sub, std::move(r));
        }
        // Recorded under the old ids, so those held by callers stay valid.
        n.constraints[cid] = ConstraintRecord{cons, t};
        n.optimize(n.objective);
      }
      for (auto& [vid, e] : edits) {
        e.tag = impl_->constraints[e.constraint].tag;
        double value = e.constant;
        // The rebuilt edit constraints ask for 0 again, so the record is set to 0 to make
        // suggestValue() apply the full value as its difference.
        e.constant = 0;
        impl_->edits[vid] = e;
        suggestValue(vars.at(vid).first, value);
      }
      impl_->nextConstraint = next;
      return SolverStatus::unsatisfiable;
    }
  } else {
    solveFor(row, subject);
    s.substituteAll(subject, row);
    s.putRow(subject, std::move(row));
  }
  ConstraintId cid = s.nextConstraint++;
  s.constraints[cid] = ConstraintRecord{c, tag};
  // Placing the row only makes the tableau consistent; this pass finds the best values under the
  // new set.
  s.optimize(s.objective);
  if (id) *id = cid;
  return SolverStatus::ok;
}

SolverStatus LayoutSolver::removeConstraint(ConstraintId id) {
  Impl& s = *impl_;
  auto found = s.constraints.find(id);
  if (found == s.constraints.end()) return SolverStatus::unknown;
  ConstraintRecord rec = found->second;
  s.constraints.erase(found);
  // Has to come before the marker's row is dropped, since a basic error's cost can only be taken
  // back through that row.
  s.removeConstraintEffects(rec);
  auto it = s.rows.find(rec.tag.marker);
  if (it != s.rows.end()) {
    // A basic marker occurs in no other row, so dropping its row removes the constraint.
    s.takeRow(it);
  } else {
    it = s.markerLeavingRow(rec.tag.marker);
    if (it != s.rows.end()) {
      Symbol leaving = it->first;
      Row row = s.takeRow(it);
      solveFor(row, leaving, rec.tag.marker);
      // The marker is solved for and replaced, and its row is not stored. If x == 100 was the only
      // constraint, x loses its row here and reads 0 after the next update.
      s.substituteAll(rec.tag.marker, row);
    }
  }
  s.optimize(s.objective);
  return SolverStatus::ok;
}

bool LayoutSolver::hasConstraint(ConstraintId id) const { return impl_->constraints.count(id) != 0; }

// Adds an optional v == 0, so the variable is drawn to 0 until a value is suggested. The priority
// must be below required because suggestions work through the two error symbols, which a required
// equality lacks.
SolverStatus LayoutSolver::addEditVariable(const LayoutVariable& v, double priority) {
  if (priority >= kRequiredPriority) return SolverStatus::badStrength;
  if (impl_->edits.count(v.id())) return SolverStatus::duplicate;
  ConstraintId cid = 0;
  SolverStatus st = addConstraint(LinearConstraint(v, Relation::equal, 0.0, priority), &cid);
  if (st != SolverStatus::ok) return st;
  impl_->edits[v.id()] = EditRecord{cid, impl_->constraints[cid].tag, 0};
  return SolverStatus::ok;
}

SolverStatus LayoutSolver::removeEditVariable(const LayoutVariable& v) {
  auto it = impl_->edits.find(v.id());
  if (it == impl_->edits.end()) return SolverStatus::unknown;
  ConstraintId cid = it->second.constraint;
  impl_->edits.erase(it);
  return removeConstraint(cid);
}

bool LayoutSolver::hasEditVariable(const LayoutVariable& v) const { return impl_->edits.count(v.id()) != 0; }

// Moves the target of the edit constraint without adding or removing rows. The edit means v =
// value + plus - minus, and at most one of three places needs the difference.
SolverStatus LayoutSolver::suggestValue(const LayoutVariable& v, double value) {
  Impl& s = *impl_;
  auto e = s.edits.find(v.id());
  if (e == s.edits.end()) return SolverStatus::unknown;
  EditRecord& info = e->second;
  double delta = value - info.constant;
  info.constant = value;
  auto it = s.rows.find(info.tag.marker);
  if (it != s.rows.end()) {
    // With plus basic, a higher target shrinks the overshoot; in the branch below, minus grows by
    // the same amount.
    it->second.constant -= delta;
    if (it->second.constant < 0) s.infeasible.push_back(it->first);
    s.dualOptimize();
    return SolverStatus::ok;
  }
  it = s.rows.find(info.tag.other);
  if (it != s.rows.end()) {
    it->second.constant += delta;
    if (it->second.constant < 0) s.infeasible.push_back(it->first);
    s.dualOptimize();
    return SolverStatus::ok;
  }
  for (Symbol key : s.rowsWith(info.tag.marker)) {
    auto found = s.rows.find(key);
    if (found == s.rows.end()) continue;
    Row& row = found->second;
    const double* k = row.coefficient(info.tag.marker);
    if (!k) continue;
    // Neither error has a row, so the shift goes to the rows that contain plus, scaled by its
    // coefficient: with v = plus - minus, going from 0 to 300 sets the constant of v to 300.
    row.constant += delta * *k;
    if (row.constant < 0 && key.type != SymbolType::external) s.infeasible.push_back(key);
  }
  s.dualOptimize();
  return SolverStatus::ok;
}

void LayoutSolver::updateVariables() {
  for (auto& [vid, entry] : impl_->variables) {
    auto it = impl_->rows.find(entry.second);
    // A variable without a row stands at 0. Near-zero results are written as exactly 0, which
    // hides rounding residue and negative zero.
    double v = it == impl_->rows.end() ? 0.0 : it->second.constant;
    entry.first.setValue(nearZero(v) ? 0.0 : v);
  }
}

// Ids start again from 1, so constraint ids from before must not be used any more. Variables keep
// the values last written to them.
void LayoutSolver::reset() { impl_ = std::make_unique<Impl>(); }

// Edit variables are included, as each is held by a constraint of its own.
std::size_t LayoutSolver::constraintCount() const { return impl_->constraints.size(); }

}  // namespace tavrin::platform
