#include "syscall_filter.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <netinet/in.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace tavrin::sandbox {
namespace {

// Calls newer than the distribution's headers; since Linux 5.1 new calls carry
// the same number on every architecture.
constexpr int kOpenat2 = 437;
// The termios2 requests, spelled out: their struct is not in libc's headers.
constexpr scmp_datum_t kTcgets2 = 0x802c542a;
constexpr scmp_datum_t kTcsets2 = 0x402c542b;
constexpr scmp_datum_t kTcsetsw2 = 0x402c542c;
constexpr scmp_datum_t kTcsetsf2 = 0x402c542d;
constexpr int kFchmodat2 = 452;
constexpr int kSetxattrat = 463;
constexpr int kRemovexattrat = 466;

constexpr scmp_datum_t kLow32 = 0xffffffffu;  // the kernel reads these arguments as 32-bit

class Rules {
 public:
  explicit Rules(scmp_filter_ctx ctx) : ctx_(ctx) {}

  void deny(int syscall) { add(seccomp_rule_add(ctx_, kDeny, syscall, 0)); }
  void deny(int syscall, int error) { add(seccomp_rule_add(ctx_, SCMP_ACT_ERRNO(error), syscall, 0)); }
  void deny(int syscall, scmp_arg_cmp compare) { add(seccomp_rule_add(ctx_, kDeny, syscall, 1, compare)); }
  // Refuses the call when its 32-bit argument `arg` is one of `values`.
  void denyValues(int syscall, unsigned arg, std::initializer_list<scmp_datum_t> values) {
    for (scmp_datum_t value : values) deny(syscall, scmp_arg_cmp{arg, SCMP_CMP_MASKED_EQ, kLow32, value});
  }
  int result() const { return rc_; }

 private:
  static constexpr uint32_t kDeny = SCMP_ACT_ERRNO(EACCES);
  void add(int rc) {
    if (rc_ == 0) rc_ = rc;
  }
  scmp_filter_ctx ctx_;
  int rc_ = 0;
};

void sockets(Rules& rules, bool tcpSockets) {
  // The worker talks through its pipes: no pairs, and it never serves.
  for (int call : {SCMP_SYS(socketpair), SCMP_SYS(listen), SCMP_SYS(accept), SCMP_SYS(accept4)}) rules.deny(call);
  if (!tcpSockets) {
    rules.deny(SCMP_SYS(socket));
    return;
  }
  // Compared on the whole register: a family with upper bits set is not AF_INET.
  rules.deny(SCMP_SYS(socket), SCMP_A0(SCMP_CMP_NE, AF_INET));
  // Stream sockets only; the flags SOCK_CLOEXEC and SOCK_NONBLOCK sit above the type.
  for (scmp_datum_t type = 0; type < 16; ++type) {
    if (type != SOCK_STREAM) rules.deny(SCMP_SYS(socket), SCMP_A1(SCMP_CMP_MASKED_EQ, 0xf, type));
  }
  // Protocol 0 or TCP: MPTCP (262), SCTP and the rest are refused.
  rules.deny(SCMP_SYS(socket), SCMP_A2(SCMP_CMP_GT, IPPROTO_TCP));
  for (scmp_datum_t protocol = 1; protocol < IPPROTO_TCP; ++protocol) {
    rules.deny(SCMP_SYS(socket), SCMP_A2(SCMP_CMP_EQ, protocol));
  }
}

// On any descriptor: a terminal reached some other way still cannot be read
// quietly (echo off), typed into, taken or reconfigured.
void terminal(Rules& rules) {
  rules.denyValues(SCMP_SYS(ioctl), 1,
                   {TCGETS, TCSETS, TCSETSW, TCSETSF, kTcgets2, kTcsets2, kTcsetsw2, kTcsetsf2, TCGETA, TCSETA, TCSETAW,
                    TCSETAF, TCSBRK, TCSBRKP, TCXONC, TCFLSH, TIOCSTI, TIOCLINUX, TIOCSCTTY, TIOCNOTTY, TIOCSPGRP,
                    TIOCSWINSZ, TIOCCONS, TIOCSETD, TIOCEXCL, TIOCNXCL, TIOCMSET, TIOCMBIS, TIOCMBIC, TIOCSSOFTCAR,
                    TIOCGPTPEER, TIOCSPTLCK, TIOCSLCKTRMIOS, TIOCSBRK, TIOCCBRK});
}

// SysV queues, segments and semaphores and the kernel keyrings reach
// processes outside the worker whatever its namespaces.
void otherProcesses(Rules& rules) {
  for (int call : {SCMP_SYS(msgget), SCMP_SYS(msgsnd), SCMP_SYS(msgrcv), SCMP_SYS(msgctl), SCMP_SYS(shmget),
                   SCMP_SYS(shmat), SCMP_SYS(shmdt), SCMP_SYS(shmctl), SCMP_SYS(semget), SCMP_SYS(semop),
                   SCMP_SYS(semtimedop), SCMP_SYS(semctl), SCMP_SYS(add_key), SCMP_SYS(request_key),
                   SCMP_SYS(keyctl)}) {
    rules.deny(call);
  }
}

// Landlock before ABI 3 lets a file opened without write access be emptied:
// by path, or by O_TRUNC with a read-only (or no) access mode. An open for
// writing is Landlock's and stays possible in the folder; openat2's flags sit
// in a struct seccomp cannot read, so it is said not to exist and libc falls
// back to openat.
void truncation(Rules& rules) {
  rules.deny(SCMP_SYS(truncate));
  rules.deny(kOpenat2, ENOSYS);
  const scmp_datum_t mask = O_TRUNC | O_ACCMODE;
  for (scmp_datum_t mode : {scmp_datum_t{O_RDONLY}, scmp_datum_t{O_ACCMODE}}) {
    rules.deny(SCMP_SYS(open), scmp_arg_cmp{1, SCMP_CMP_MASKED_EQ, mask, O_TRUNC | mode});
    rules.deny(SCMP_SYS(openat), scmp_arg_cmp{2, SCMP_CMP_MASKED_EQ, mask, O_TRUNC | mode});
  }
}

void locks(Rules& rules) {
  rules.deny(SCMP_SYS(flock));
  rules.denyValues(SCMP_SYS(fcntl), 1, {F_SETLK, F_SETLKW, F_OFD_SETLK, F_OFD_SETLKW, F_SETLEASE});
}

void metadata(Rules& rules) {
  for (int call : {SCMP_SYS(chmod), SCMP_SYS(fchmod), SCMP_SYS(fchmodat), kFchmodat2, SCMP_SYS(chown),
                   SCMP_SYS(fchown), SCMP_SYS(lchown), SCMP_SYS(fchownat), SCMP_SYS(utime), SCMP_SYS(utimes),
                   SCMP_SYS(futimesat), SCMP_SYS(utimensat), SCMP_SYS(setxattr), SCMP_SYS(lsetxattr),
                   SCMP_SYS(fsetxattr), SCMP_SYS(removexattr), SCMP_SYS(lremovexattr), SCMP_SYS(fremovexattr),
                   kSetxattrat, kRemovexattrat}) {
    rules.deny(call);
  }
  // Inode flags (append-only, no-dump...) and their kin change a file opened for reading.
  rules.denyValues(SCMP_SYS(ioctl), 1,
                   {FS_IOC_SETFLAGS, FS_IOC32_SETFLAGS, FS_IOC_FSSETXATTR, FS_IOC_SETVERSION, FS_IOC32_SETVERSION});
}

}  // namespace

std::string applySyscallFilter(const SyscallFilterPlan& plan) {
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
  if (ctx == nullptr) return "seccomp is not available";
  Rules rules(ctx);
  sockets(rules, plan.tcpSockets);
  terminal(rules);
  locks(rules);
  otherProcesses(rules);
  if (plan.metadataEverywhere) metadata(rules);
  if (plan.truncationByAnyOpen) truncation(rules);
  // Entering another namespace would undo the worker's own.
  rules.deny(SCMP_SYS(setns));
  // io_uring can open sockets without passing through the rules above.
  rules.deny(SCMP_SYS(io_uring_setup));
  int rc = rules.result();
  if (rc == 0) rc = seccomp_load(ctx);
  seccomp_release(ctx);
  if (rc != 0) return std::string("seccomp filter: ") + std::strerror(-rc);
  return {};
}

}  // namespace tavrin::sandbox
