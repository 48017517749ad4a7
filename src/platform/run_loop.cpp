/*
 * Runs callbacks for timers, posted work, descriptors and process exits on one thread, sleeping in
 * poll() between turns. Other threads add entries under the loop's mutex and then write to an
 * eventfd, which ends the sleep. One turn calls the observers, works out how long it may sleep,
 * polls and serves the sources, then runs due timers and delayed work, and last the posted work.
 * Handles share their state objects with the loop, so cancelling means marking the state,
 * unhooking it and dropping its block. A callback is copied out under a lock and called with the
 * lock released, so it may cancel itself, schedule more or turn the loop again.
 */
#include "platform/run_loop.h"
#include "platform/pidfd.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/thread_checker.h"

namespace tavrin::platform {
namespace detail {

using Block = std::shared_ptr<std::function<void()>>;
using Key = std::pair<double, std::uint64_t>;  // due time, scheduling order

// Shared by all copies of a WorkItem and by the queues it was put in. The mutex guards only
// `block`; `cancelled` is atomic so it can be tested without the lock.
struct WorkState {
  std::mutex mutex;
  Block block;
  std::atomic<bool> cancelled{false};
};

struct TimerState {
  // Weak, so a handle that outlives its loop neither keeps the loop alive nor reaches a destroyed
  // one.
  std::weak_ptr<RunLoopImpl> owner;
  double interval = 0;  // 0: one-shot
  std::atomic<bool> valid{true};
  std::mutex blockMutex;
  Block fire;
  // Guarded by the owner's mutex.
  bool scheduled = false;
  // Names the timer's entry in `schedule`, and means something only while `scheduled` is true.
  Key key{};
  bool firing = false;
};

// Also used for before-wait observers, which leave `fd` at -1 and are kept in their own list, so
// they never reach poll().
struct SourceState {
  enum class Kind { fd, process };
  std::weak_ptr<RunLoopImpl> owner;
  Kind kind = Kind::fd;
  int fd = -1;
  // True only for a pidfd opened here; the descriptor of a read source stays the caller's to
  // close.
  bool ownsFd = false;
  pid_t pid = -1;
  bool polledPid = false;      // no pidfd: check the pid every turn
  bool alreadyGone = false;    // the process was gone when the source was made
  std::atomic<bool> active{true};
  std::mutex blockMutex;
  Block callback;
  bool firing = false;  // loop thread only
  bool reentrant = false;  // fires in turns nested inside its own callback

  // Runs when the last holder lets go. A turn that is polling holds a reference too, so the
  // descriptor number cannot be closed and reused under poll().
  ~SourceState() {
    if (ownsFd && fd >= 0) close(fd);
  }
};

// The wake-up descriptor; shared with clock listeners so a late listener call
// never touches a destroyed loop.
struct Waker {
  int fd = -1;
  Waker() {
    // Non-blocking, so that clearing an idle counter or waking a full one returns at once instead
    // of stalling the caller.
    fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  }
  ~Waker() { close(fd); }
  // Wakes add up in the counter, so several before one poll() cost a single early return, and one
  // made just before poll() starts is not lost.
  void wake() const {
    std::uint64_t one = 1;
    ssize_t n = write(fd, &one, sizeof one);
    (void)n;  // a full counter already means "awake"
  }
  void clear() const {
    std::uint64_t value = 0;
    ssize_t n = read(fd, &value, sizeof value);
    (void)n;
  }
};

// Exactly one of the two pointers is set: a timer, or a delayed work item.
struct Scheduled {
  std::shared_ptr<TimerState> timer;
  std::shared_ptr<WorkState> work;
};

// Lives on the stack of `run` or `runUntil`. The flag is read and written under the loop's mutex,
// because `stop` may come from another thread.
struct RunLevel {
  bool stopRequested = false;
};

struct RunLoopImpl;
// Registers a nested run so that stop() can find the innermost one.
class LevelScope {
 public:
  LevelScope(std::shared_ptr<RunLoopImpl> impl, RunLevel* level);
  ~LevelScope();
  LevelScope(const LevelScope&) = delete;
  LevelScope& operator=(const LevelScope&) = delete;

 private:
  // Keeps the mutex and the level list alive until the destructor has unregistered the level, even
  // if a callback destroyed the RunLoop.
  std::shared_ptr<RunLoopImpl> impl_;
  RunLevel* level_;
};

// Innermost loop last. The raw pointers stay valid because `pumpOnce` holds a shared reference for
// as long as its entry is on the stack.
thread_local std::vector<RunLoopImpl*> tlsActiveLoops;

// Marks this thread as inside the loop for one turn, even if a callback throws.
struct ActiveScope {
  explicit ActiveScope(RunLoopImpl* impl) { tlsActiveLoops.push_back(impl); }
  ~ActiveScope() { tlsActiveLoops.pop_back(); }
  ActiveScope(const ActiveScope&) = delete;
  ActiveScope& operator=(const ActiveScope&) = delete;
};

struct RunLoopImpl : std::enable_shared_from_this<RunLoopImpl> {
  // Becomes null when the RunLoop is destroyed, which can happen while a turn is still on the
  // stack.
  RunLoop* owner = nullptr;
  Clock* clock = nullptr;
  std::shared_ptr<Waker> waker = std::make_shared<Waker>();
  std::uint64_t clockListener = 0;

  // Guards the queues, lists and levels below, and the scheduling fields of each timer. It is not
  // recursive, so callbacks must run after it is released.
  mutable std::mutex mutex;
  ThreadChecker turner;  // the one thread that runs and pumps the loop
  std::deque<std::pair<std::uint64_t, std::shared_ptr<WorkState>>> asyncQueue;
  std::uint64_t asyncSeq = 0;
  // Ordered by due time, then by scheduling order, so two entries due at the same moment run in
  // the order they were added and never collide as keys.
  std::map<Key, Scheduled> schedule;
  std::uint64_t scheduleSeq = 0;
  std::vector<std::shared_ptr<SourceState>> sources;
  std::vector<std::shared_ptr<SourceState>> beforeWait;  // run at the start of every turn
  std::vector<RunLevel*> levels;
  // Remembers a stop made while no level was registered; the next `run` consumes it.
  bool pendingStop = false;

  void wake() const { waker->wake(); }

  void post(std::shared_ptr<WorkState> work) {
    {
      std::lock_guard lock(mutex);
      asyncQueue.emplace_back(++asyncSeq, std::move(work));
    }
    wake();
  }

  // The caller holds the mutex. The new key is also stored in the timer so that `removeTimer` can
  // find the entry without a search.
  void insertLocked(double due, Scheduled entry) {
    Key key{due, ++scheduleSeq};
    if (entry.timer) {
      entry.timer->scheduled = true;
      entry.timer->key = key;
    }
    schedule.emplace(key, std::move(entry));
  }

  void postAt(double due, Scheduled entry) {
    {
      std::lock_guard lock(mutex);
      insertLocked(due, std::move(entry));
    }
    wake();
  }

  void removeTimer(TimerState& timer) {
    std::lock_guard lock(mutex);
    // An entry that was already popped leaves an old key behind, which must not be used to erase.
    if (!timer.scheduled) return;
    schedule.erase(timer.key);
    timer.scheduled = false;
  }

  void removeSource(const SourceState* source) {
    {
      std::lock_guard lock(mutex);
      std::erase_if(sources, [&](const auto& s) { return s.get() == source; });
      std::erase_if(beforeWait, [&](const auto& s) { return s.get() == source; });
    }
    // A poll() in progress still watches the old descriptor list; waking it makes the next turn
    // build a new one.
    wake();
  }

  void addBeforeWait(std::shared_ptr<SourceState> observer) {
    std::lock_guard lock(mutex);
    beforeWait.push_back(std::move(observer));
  }

  // What changed in the last turn is settled (drawn, flushed) before the loop sleeps.
  void runBeforeWait() {
    std::vector<std::shared_ptr<SourceState>> due;
    {
      std::lock_guard lock(mutex);
      if (beforeWait.empty()) return;
      // Works on a copy, since an observer may add or cancel observers while the list is being
      // walked.
      due = beforeWait;
    }
    for (const auto& s : due) {
      // Checked for each observer in turn, because an earlier one may have cancelled it; `firing`
      // keeps a nested turn from entering an observer that is still running.
      if (!s->active || s->firing) continue;
      Block block = blockOf(*s);
      if (!block) continue;
      s->firing = true;
      struct Reset {
        SourceState& s;
        ~Reset() { s.firing = false; }
      } reset{*s};
      (*block)();
    }
  }

  void addSource(std::shared_ptr<SourceState> source) {
    {
      std::lock_guard lock(mutex);
      sources.push_back(std::move(source));
    }
    wake();
  }

  bool somethingReadyLocked(double now) const {
    if (!asyncQueue.empty()) return true;
    // The map is sorted, so the first entry is the earliest and the only one to look at.
    if (!schedule.empty() && schedule.begin()->first.first <= now) return true;
    return std::any_of(sources.begin(), sources.end(),
                       [](const auto& s) { return s->alreadyGone && !s->firing; });
  }

  int pollTimeoutLocked(double maxWait, double now, bool pollsPids) const {
    if (maxWait <= 0 || somethingReadyLocked(now)) return 0;
    double wait = maxWait;
    // Times on a manual clock say nothing about real waiting. There the loop sleeps until the
    // clock's advance listener wakes it.
    if (!clock->isManual() && !schedule.empty()) {
      wait = std::min(wait, std::max(0.0, schedule.begin()->first.first - now));
    }
    if (pollsPids) wait = std::min(wait, 0.02);
    // Rounded up, so the loop does not wake just before a timer is due and spin. A timer 0.0123 s
    // away gives 12.3 ms and a timeout of 13.
    double ms = std::ceil(wait * 1000.0);
    return ms >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
  }

  static bool pidHasExited(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped for its owner. With WNOHANG a child still running also
    // returns 0, but `si_pid` is then 0 and the comparison fails.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
      return info.si_pid == pid;
    }
    // Not our child (or already reaped): the pid is gone when it cannot be signalled.
    return kill(pid, 0) != 0 && errno == ESRCH;
  }

  // The returned reference keeps the function object alive during the call, even if the callback
  // cancels its own source.
  static Block blockOf(SourceState& s) {
    std::lock_guard lock(s.blockMutex);
    return s.callback;
  }

  void fireSource(const std::shared_ptr<SourceState>& source, bool finalCall) {
    if (!source->active) return;
    Block block = blockOf(*source);
    // Deactivated before the call, so a turn nested inside the callback cannot deliver the final
    // call twice. The block was copied first and survives a cancel.
    if (finalCall) {
      source->active = false;
      removeSource(source.get());
    }
    if (!block) return;
    struct Reset {
      SourceState& s;
      bool was;
      // Restores the earlier value rather than false: when a reentrant source is served inside its
      // own callback, the inner call must leave `firing` set for the outer one.
      ~Reset() { s.firing = was; }
    } reset{*source, source->firing};
    source->firing = true;
    (*block)();
    if (finalCall) {
      std::lock_guard lock(source->blockMutex);
      source->callback.reset();
    }
  }

  bool serviceSources(int maxWaitMs) {
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<SourceState>> polled;  // keeps pidfds open during poll
    std::vector<std::shared_ptr<SourceState>> pidChecks;
    {
      std::lock_guard lock(mutex);
      // The waker takes slot 0, so `polled[i]` belongs to `fds[i + 1]`. Sources checked by pid go
      // to the other list and must not shift this pairing.
      fds.push_back({waker->fd, POLLIN, 0});
      for (const auto& s : sources) {
        // A descriptor still readable inside its own callback would make a nested poll() return at
        // once every time, so it is left out unless the source asked for reentrancy.
        if (!s->active || (s->firing && !s->reentrant)) continue;
        if (s->alreadyGone || s->polledPid) {
          pidChecks.push_back(s);
          continue;
        }
        fds.push_back({s->fd, POLLIN, 0});
        polled.push_back(s);
      }
    }
    // Called without the mutex, so other threads can post while the loop sleeps.
    int n = poll(fds.data(), fds.size(), maxWaitMs);
    if (n < 0) return false;  // EINTR: the caller simply turns again
    // Cleared before the queues are read. Work is queued before its wake, so whatever this wake
    // announced is found in this turn, and a later wake ends the next poll().
    if (fds[0].revents & POLLIN) waker->clear();
    bool did = false;
    for (std::size_t i = 0; i < polled.size(); ++i) {
      short revents = fds[i + 1].revents;
      if (revents == 0) continue;
      auto& s = polled[i];
      // A closed descriptor would be reported again on every poll(), so its call is made the final
      // one.
      bool closedFd = (revents & POLLNVAL) != 0;
      fireSource(s, s->kind == SourceState::Kind::process || closedFd);
      did = true;
    }
    for (auto& s : pidChecks) {
      if (s->alreadyGone || pidHasExited(s->pid)) {
        fireSource(s, true);
        did = true;
      }
    }
    return did;
  }

  // Sequence numbers only grow, so the latest one marks the end of the present queue. With items 5
  // to 7 waiting the limit is 7; an item that number 6 posts becomes 8 and waits a turn.
  std::uint64_t postedLimit() const {
    std::lock_guard lock(mutex);
    return asyncSeq;
  }

  // Runs the work posted before `limit` was taken; later posts wait for the next turn.
  bool runPostedWork(std::uint64_t limit) {
    bool did = false;
    for (;;) {
      std::shared_ptr<WorkState> work;
      {
        std::lock_guard lock(mutex);
        // The front is looked at afresh each time, because a nested turn inside the last block may
        // have taken the items that followed.
        if (asyncQueue.empty() || asyncQueue.front().first > limit) break;
        work = std::move(asyncQueue.front().second);
        asyncQueue.pop_front();
      }
      runWork(work);
      did = true;
    }
    return did;
  }

  // The block is kept after running, so an item posted twice runs twice. A cancel arriving after
  // the first test either empties the block, caught by the null check, or comes too late to stop
  // this run.
  static void runWork(const std::shared_ptr<WorkState>& work) {
    if (work->cancelled) return;
    Block block;
    {
      std::lock_guard lock(work->mutex);
      block = work->block;
    }
    if (block) (*block)();
  }

  // Pops the first due entry scheduled before this turn began; re-arms repeating timers.
  bool popDue(double now, std::uint64_t limit, Scheduled& out, bool& call) {
    std::lock_guard lock(mutex);
    // The search stops at an entry that is not due yet or at one old enough to run; the next test
    // tells them apart. Due entries added during this turn are passed over, so a callback that
    // keeps scheduling zero delays cannot hold the turn forever.
    auto it = std::find_if(schedule.begin(), schedule.end(), [&](const auto& e) {
      return e.first.first > now || e.first.second <= limit;
    });
    if (it == schedule.end() || it->first.first > now) return false;
    double due = it->first.first;
    out = std::move(it->second);
    schedule.erase(it);
    call = true;
    auto& timer = out.timer;
    if (!timer) return true;
    timer->scheduled = false;
    // Reached when `invalidate` has cleared the flag but not yet removed the entry. The entry is
    // used up without a call and not re-armed.
    if (!timer->valid) {
      call = false;
      return true;
    }
    if (timer->interval > 0) {
      // Next multiple of the interval strictly after now. Due at 10, interval 2, now 15:
      // floor(2.5) + 1 = 3 steps, so the next firing is at 16 and those for 12 and 14 are skipped.
      double steps = std::floor((now - due) / timer->interval) + 1;
      // Re-armed before the callback runs, so an `invalidate` from inside it finds the entry and
      // removes it. The fresh sequence number lies above the limit and waits for a later turn.
      insertLocked(due + steps * timer->interval, Scheduled{timer, nullptr});
    } else {
      // A one-shot timer already reports itself invalid while its own callback runs.
      timer->valid = false;
    }
    if (timer->firing) call = false;  // still inside its own callback further up
    return true;
  }

  bool runDueTimers() {
    // Read once, so time that passes during slow callbacks makes nothing more due in this turn.
    double now = clock->now();
    std::uint64_t limit;
    {
      std::lock_guard lock(mutex);
      limit = scheduleSeq;
    }
    bool did = false;
    Scheduled entry;
    bool call = false;
    while (popDue(now, limit, entry, call)) {
      if (!call) continue;
      did = true;
      if (entry.work) {
        runWork(entry.work);
        continue;
      }
      fireTimer(*entry.timer);
    }
    return did;
  }

  void fireTimer(TimerState& timer) {
    Block block;
    {
      std::lock_guard lock(timer.blockMutex);
      block = timer.fire;
    }
    if (!block) return;
    {
      std::lock_guard lock(mutex);
      timer.firing = true;
    }
    struct Reset {
      RunLoopImpl& loop;
      TimerState& timer;
      ~Reset() {
        std::lock_guard lock(loop.mutex);
        timer.firing = false;
      }
    } reset{*this, timer};
    (*block)();
    // A timer that will not fire again lets go of its block, which may hold the timer's own handle
    // and would otherwise keep both alive.
    if (timer.interval <= 0 || !timer.valid) {
      std::lock_guard lock(timer.blockMutex);
      timer.fire.reset();
    }
  }

  bool pumpOnce(double maxWait) {
    auto self = shared_from_this();  // callbacks may destroy the RunLoop object
    ActiveScope active(this);
    runBeforeWait();
    int timeoutMs;
    {
      std::lock_guard lock(mutex);
      bool pollsPids = std::any_of(sources.begin(), sources.end(),
                                   [](const auto& s) { return s->polledPid; });
      timeoutMs = pollTimeoutLocked(maxWait, clock->now(), pollsPids);
    }
    bool did = serviceSources(timeoutMs);
    // Timers before posted work, and the posted limit taken first: work posted after
    // a manual clock advanced (a queue flush, say) runs after the timers that became due.
    std::uint64_t limit = postedLimit();
    // The call stands left of `||` so that it is made even when a source has already run.
    did = runDueTimers() || did;
    did = runPostedWork(limit) || did;
    return did;
  }

  void shutdown() {
    std::map<Key, Scheduled> oldSchedule;
    std::deque<std::pair<std::uint64_t, std::shared_ptr<WorkState>>> oldQueue;
    std::vector<std::shared_ptr<SourceState>> oldSources;
    {
      std::lock_guard lock(mutex);
      // Swapped out under the lock and released after it, since destroying a block can run
      // destructors that call back into the loop and take the same mutex.
      oldSchedule.swap(schedule);
      oldQueue.swap(asyncQueue);
      oldSources.swap(sources);
      // Observers join the sources so that the last loop switches both off.
      oldSources.insert(oldSources.end(), beforeWait.begin(), beforeWait.end());
      beforeWait.clear();
    }
    // Break reference cycles between timers and the blocks that hold their handles.
    for (auto& [key, entry] : oldSchedule) {
      if (!entry.timer) continue;
      entry.timer->valid = false;
      entry.timer->scheduled = false;
      std::lock_guard lock(entry.timer->blockMutex);
      entry.timer->fire.reset();
    }
    for (auto& s : oldSources) {
      s->active = false;
      std::lock_guard lock(s->blockMutex);
      s->callback.reset();
    }
  }
};

LevelScope::LevelScope(std::shared_ptr<RunLoopImpl> impl, RunLevel* level)
    : impl_(std::move(impl)), level_(level) {
  std::lock_guard lock(impl_->mutex);
  impl_->levels.push_back(level_);
}

LevelScope::~LevelScope() {
  std::lock_guard lock(impl_->mutex);
  std::erase(impl_->levels, level_);
}

}  // namespace detail

using detail::Block;
using detail::RunLoopImpl;

namespace {

std::atomic<RunLoop*> g_mainOverride{nullptr};

// An empty function becomes a null block, which the callers test; calling an empty std::function
// would throw.
Block makeBlock(std::function<void()> fn) {
  return fn ? std::make_shared<std::function<void()>>(std::move(fn)) : nullptr;
}

std::shared_ptr<detail::WorkState> makeWork(std::function<void()> fn) {
  auto state = std::make_shared<detail::WorkState>();
  state->block = makeBlock(std::move(fn));
  return state;
}

}  // namespace

// ---- WorkItem ----

WorkItem::WorkItem(std::function<void()> block) : state_(makeWork(std::move(block))) {}

void WorkItem::cancel() {
  if (!state_) return;
  // The flag goes first, so runs that have not started are refused. A run under way holds its own
  // reference to the block and finishes.
  state_->cancelled = true;
  std::lock_guard lock(state_->mutex);
  state_->block.reset();  // let go of what the block captured
}

bool WorkItem::isCancelled() const { return state_ && state_->cancelled; }

void WorkItem::perform() const {
  if (state_) RunLoopImpl::runWork(state_);
}

// ---- TimerHandle ----

void TimerHandle::invalidate() {
  if (!state_) return;
  // Must precede the removal. If the loop popped the timer earlier, its re-armed entry is removed
  // below; if it pops the timer later, it sees the cleared flag and does not re-arm.
  state_->valid = false;
  if (auto owner = state_->owner.lock()) owner->removeTimer(*state_);
  std::lock_guard lock(state_->blockMutex);
  state_->fire.reset();
}

bool TimerHandle::isValid() const { return state_ && state_->valid; }

double TimerHandle::interval() const { return state_ ? state_->interval : 0; }

// ---- SourceHandle ----

void SourceHandle::cancel() {
  if (!state_) return;
  state_->active = false;
  // After the loop is gone the lock gives null, and only the handle's own state is left to clear.
  if (auto owner = state_->owner.lock()) owner->removeSource(state_.get());
  std::lock_guard lock(state_->blockMutex);
  state_->callback.reset();
}

bool SourceHandle::isActive() const { return state_ && state_->active; }

// ---- RunLoop ----

RunLoop::RunLoop(Clock* clock) : impl_(std::make_shared<RunLoopImpl>()) {
  impl_->owner = this;
  impl_->clock = clock ? clock : &Clock::system();
  std::weak_ptr<detail::Waker> waker = impl_->waker;
  // Advancing a manual clock can make timers due while the loop sleeps, so each advance must wake
  // it. Holding the waker weakly lets a late call find nothing and return.
  impl_->clockListener = impl_->clock->addAdvanceListener([waker] {
    if (auto w = waker.lock()) w->wake();
  });
}

RunLoop::~RunLoop() {
  // Turns still on the stack keep the implementation alive; from here on `current` gives null for
  // them.
  impl_->owner = nullptr;
  impl_->clock->removeAdvanceListener(impl_->clockListener);
  impl_->shutdown();
}

RunLoop& RunLoop::main() {
  if (RunLoop* loop = g_mainOverride.load()) return *loop;
  static RunLoop* mainLoop = new RunLoop();  // never destroyed: late posts at exit stay safe
  return *mainLoop;
}

RunLoop* RunLoop::current() {
  auto& stack = detail::tlsActiveLoops;
  return stack.empty() ? nullptr : stack.back()->owner;
}

// Searches the whole stack, so an outer loop still counts as current while another loop is turned
// inside one of its callbacks.
bool RunLoop::isCurrent() const {
  auto& stack = detail::tlsActiveLoops;
  return std::find(stack.begin(), stack.end(), impl_.get()) != stack.end();
}

Clock& RunLoop::clock() const { return *impl_->clock; }

void RunLoop::async(std::function<void()> block) { impl_->post(makeWork(std::move(block))); }

void RunLoop::async(const WorkItem& item) {
  if (item.state_) impl_->post(item.state_);
}

WorkItem RunLoop::asyncAfter(double delaySeconds, std::function<void()> block) {
  WorkItem item(std::move(block));
  asyncAfter(delaySeconds, item);
  return item;
}

void RunLoop::asyncAfter(double delaySeconds, const WorkItem& item) {
  if (!item.state_) return;
  // A negative delay counts as zero. The item becomes due now but still waits for a turn.
  impl_->postAt(impl_->clock->now() + std::max(0.0, delaySeconds), {nullptr, item.state_});
}

// An interval of 0 marks the timer as one-shot.
TimerHandle RunLoop::scheduleOnce(double delaySeconds, std::function<void()> fire) {
  return scheduleRepeating(delaySeconds, 0, std::move(fire));
}

TimerHandle RunLoop::scheduleRepeating(double intervalSeconds, std::function<void()> fire) {
  return scheduleRepeating(intervalSeconds, intervalSeconds, std::move(fire));
}

TimerHandle RunLoop::scheduleRepeating(double firstDelaySeconds, double intervalSeconds,
                                       std::function<void()> fire) {
  auto state = std::make_shared<detail::TimerState>();
  state->owner = impl_;
  // A repeating timer needs a positive interval; tiny ones are clamped as the system does.
  state->interval = intervalSeconds > 0 ? std::max(intervalSeconds, 0.0001) : 0;
  state->fire = makeBlock(std::move(fire));
  // The first delay is independent of the interval: a delay of 0 with an interval of 5 fires on
  // the next turn and then about every 5 seconds.
  impl_->postAt(impl_->clock->now() + std::max(0.0, firstDelaySeconds), {state, nullptr});
  TimerHandle handle;
  handle.state_ = std::move(state);
  return handle;
}

SourceHandle RunLoop::addReadSource(int fd, std::function<void()> onReadable, SourceNesting nesting) {
  auto state = std::make_shared<detail::SourceState>();
  state->owner = impl_;
  state->fd = fd;
  state->reentrant = nesting == SourceNesting::alsoInsideItself;
  state->callback = makeBlock(std::move(onReadable));
  impl_->addSource(state);
  SourceHandle handle;
  handle.state_ = std::move(state);
  return handle;
}

SourceHandle RunLoop::addBeforeWaitObserver(std::function<void()> observer) {
  auto state = std::make_shared<detail::SourceState>();
  state->owner = impl_;
  state->callback = makeBlock(std::move(observer));
  impl_->addBeforeWait(state);
  SourceHandle handle;
  handle.state_ = std::move(state);
  return handle;
}

SourceHandle RunLoop::addProcessExitSource(pid_t pid, std::function<void()> onExit) {
  auto state = std::make_shared<detail::SourceState>();
  state->owner = impl_;
  state->kind = detail::SourceState::Kind::process;
  state->pid = pid;
  state->callback = makeBlock(std::move(onExit));
  // When no descriptor comes back, errno decides between "already gone" and polling, so nothing
  // that can change errno may be put before that test.
  int fd = pid > 0 ? openPidfd(pid) : -1;
  if (pid <= 0) {
    state->alreadyGone = true;  // no such process: report at once, never signal-probe it
  } else if (fd >= 0) {
    state->fd = fd;
    state->ownsFd = true;
  } else if (errno == ESRCH) {
    state->alreadyGone = true;
  } else {
    state->polledPid = true;
  }
  impl_->addSource(state);
  SourceHandle handle;
  handle.state_ = std::move(state);
  return handle;
}

void RunLoop::run() {
  auto impl = impl_;  // a callback may destroy this object
  impl->turner.check("RunLoop");
  {
    std::lock_guard lock(impl->mutex);
    if (impl->pendingStop) {
      impl->pendingStop = false;
      return;
    }
  }
  detail::RunLevel level;
  detail::LevelScope scope(impl, &level);
  for (;;) {
    {
      std::lock_guard lock(impl->mutex);
      // Seen only between turns: a stop made inside a callback lets the rest of that turn finish.
      if (level.stopRequested) return;
    }
    // The hour is only an upper bound for one sleep; when it passes with nothing to do, the loop
    // simply turns again.
    impl->pumpOnce(3600.0);
  }
}

void RunLoop::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->levels.empty()) {
      impl_->pendingStop = true;
    } else {
      // Only the last registered level ends; the runs beneath it go on once it returns.
      impl_->levels.back()->stopRequested = true;
    }
  }
  // Without this, a stop from another thread would go unnoticed until the current sleep ended.
  impl_->wake();
}

void RunLoop::stopAll() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->levels.empty()) impl_->pendingStop = true;
    for (detail::RunLevel* level : impl_->levels) level->stopRequested = true;
  }
  impl_->wake();
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, double timeoutSeconds) {
  auto impl = impl_;
  impl->turner.check("RunLoop");
  detail::RunLevel level;
  detail::LevelScope scope(impl, &level);
  double clockDeadline = impl->clock->now() + timeoutSeconds;
  // A manual clock may stand still, so real time also limits the wait.
  double realDeadline = uptime() + timeoutSeconds;
  for (;;) {
    // Asked before the stop flag and the deadlines, so a condition met in the last turn still
    // counts, and a timeout of 0 gives one check without a turn.
    if (predicate()) return true;
    {
      std::lock_guard lock(impl->mutex);
      if (level.stopRequested) return false;
    }
    double realLeft = realDeadline - uptime();
    if (realLeft <= 0 || impl->clock->now() >= clockDeadline) return false;
    // Short waits: the predicate may depend on other threads that never post here.
    impl->pumpOnce(std::min(realLeft, 0.05));
  }
}

bool RunLoop::pumpOnce(double maxWaitSeconds) {
  impl_->turner.check("RunLoop");
  return impl_->pumpOnce(maxWaitSeconds);
}

int RunLoop::drain(int maxTurns) {
  auto impl = impl_;
  impl->turner.check("RunLoop");
  // The idle turn that ends the loop is not counted: three working turns and then an idle one give
  // 3.
  int turns = 0;
  while (turns < maxTurns && impl->pumpOnce(0)) ++turns;
  return turns;
}

// Includes delayed work items as well as timers. A cancelled item stays counted until its due
// time, since cancelling it does not touch the schedule.
std::size_t RunLoop::pendingTimerCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->schedule.size();
}

std::size_t RunLoop::pendingAsyncCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->asyncQueue.size();
}

// Remembers the override it replaces, so overrides can nest; they must be destroyed in reverse
// order for the right one to come back.
MainRunLoopOverride::MainRunLoopOverride(RunLoop& loop) : previous_(g_mainOverride.exchange(&loop)) {}

MainRunLoopOverride::~MainRunLoopOverride() { g_mainOverride.store(previous_); }

}  // namespace tavrin::platform
