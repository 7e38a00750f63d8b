/*
 * Turns fault rule text into FaultRule values, picks the rule that applies to each command, and
 * supplies the waiting and byte flipping that some actions need. Rules are parsed once and added
 * to a FaultSet, whose Check counts matches under a lock and hands back a copy of the first rule
 * that fires. Check only selects: delays, hangs and corruption take effect when the caller acts on
 * the returned rule, with WaitInContext and CorruptData as helpers.
 */
#include "sim/core/Faults.h"

#include "sim/core/IniText.h"

namespace sim {
namespace {

bool Hex(const std::string& t, uint32_t* out) {
  unsigned long long v = 0;
  std::string s = t;
  // The optional prefix is stripped and then put back for ParseNumber, so "C2" and "0xC2" both
  // give 0xC2.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = s.substr(2);
  if (s.empty() || !ParseNumber("0x" + s, &v) || v > 0xFFFFFFFFull) return false;
  *out = uint32_t(v);
  return true;
}

}  // namespace

uint32_t LibraryProcedureCode(const std::string& name) {
  std::string n = Lower(name);
  if (!n.empty() && n[0] == '_') n.erase(0, 1);
  uint32_t h = 2166136261u;
  for (unsigned char c : n) h = (h ^ c) * 16777619u;
  return h;
}

// Works on a local rule and copies it out only at the end, so a failed parse leaves *out
// untouched. Options may come in any order; if several actions are given, the last one wins.
bool ParseFaultRule(const std::string& text, FaultRule* out, std::string* error) {
  FaultRule r;
  r.text = text;
  std::vector<std::string> parts = SplitText(text, " \t");
  auto fail = [&](const std::string& why) {
    if (error) *error = "fault \"" + text + "\": " + why;
    return false;
  };
  if (parts.size() < 2) return fail("needs a command and an action");
  // Command.
  std::string cmd = Lower(parts[0]);
  if (cmd == "any") {
    r.kind = CommandKind::Any;
  } else {
    size_t colon = cmd.find(':');
    if (colon == std::string::npos) return fail("unknown command " + parts[0]);
    std::string kind = cmd.substr(0, colon), arg = cmd.substr(colon + 1);
    if (kind == "admin") r.kind = CommandKind::Admin;
    else if (kind == "io") r.kind = CommandKind::Io;
    else if (kind == "vendor") r.kind = CommandKind::Vendor;
    else if (kind == "scsi") r.kind = CommandKind::Scsi;
    else if (kind == "ctrl") r.kind = CommandKind::Control;
    else if (kind == "lib") r.kind = CommandKind::Library;
    else return fail("unknown command kind " + kind);
    // A procedure name is hashed into the code field, so the hexadecimal and sub-code steps below
    // must pass it by.
    if (r.kind == CommandKind::Library) {
      if (arg.empty() || arg.find('/') != std::string::npos) return fail("bad procedure " + arg);
      r.code = LibraryProcedureCode(arg);
    }
    std::string code = arg, sub;
    if (size_t slash = arg.find('/'); r.kind != CommandKind::Library && slash != std::string::npos) {
      code = arg.substr(0, slash);
      sub = arg.substr(slash + 1);
      if (r.kind != CommandKind::Vendor) return fail("only vendor commands take a sub-code");
    }
    if (r.kind != CommandKind::Library && !Hex(code, &r.code)) return fail("bad code " + code);
    if (!sub.empty()) {
      uint32_t s = 0;
      if (!Hex(sub, &s) || s > 0xFF) return fail("bad sub-code " + sub);
      r.sub = int(s);
    }
  }
  // Action and options.
  for (size_t i = 1; i < parts.size(); ++i) {
    std::string p = Lower(parts[i]);
    std::string key = p, val;
    if (size_t eq = p.find('='); eq != std::string::npos) {
      key = p.substr(0, eq);
      val = p.substr(eq + 1);
    }
    unsigned long long n = 0;
    if (key == "hang") {
      r.action = FaultAction::Hang;
    } else if (key == "drop") {
      r.action = FaultAction::Drop;
    } else if (key == "corrupt") {
      if (!val.empty() && (!ParseNumber(val, &n) || n > 0xFFFFFFFFull)) return fail("bad offset " + val);
      r.action = FaultAction::Corrupt;
      r.corruptAt = val.empty() ? 0 : uint32_t(n);
    } else if (key == "delay") {
      if (!ParseNumber(val, &n) || n > 3600000) return fail("bad delay " + val);
      r.action = FaultAction::Delay;
      r.delayMs = uint32_t(n);
    } else if (key == "status") {
      size_t slash = val.find('/');
      uint32_t type = 0, code = 0;
      // The type is limited to 7 for commands, as an NVMe status code type has three bits; a
      // library rule uses it as a plain byte, up to FF.
      if (slash == std::string::npos || !Hex(val.substr(0, slash), &type) ||
          !Hex(val.substr(slash + 1), &code) || type > (r.kind == CommandKind::Library ? 0xFFu : 7u) ||
          code > 0xFF)
        return fail("status wants <type>/<code>, as status=0/0B");
      r.action = FaultAction::Status;
      r.statusType = uint8_t(type);
      r.statusCode = uint8_t(code);
    } else if (key == "after") {
      if (!ParseNumber(val, &n) || n > 0xFFFFFFFFull) return fail("bad count " + val);
      r.after = uint32_t(n);
    } else if (key == "dw14") {
      uint32_t v = 0;
      if (r.kind == CommandKind::Library || r.kind == CommandKind::Scsi || r.kind == CommandKind::Control ||
          !Hex(val, &v))
        return fail("dw14 wants a hexadecimal value on an NVMe command");
      r.dw14 = v;
    } else if (key == "times") {
      if (!ParseNumber(val, &n) || n > 0xFFFFFFFFull) return fail("bad count " + val);
      r.times = uint32_t(n);
    } else {
      return fail("unknown word " + parts[i]);
    }
  }
  if (r.action == FaultAction::None) return fail("no action (status=, hang, delay=, drop, corrupt)");
  *out = r;
  return true;
}

void CorruptData(const FaultRule& rule, uint8_t* data, uint32_t length) {
  if (rule.action != FaultAction::Corrupt || !data || length == 0) return;
  // An offset past the end falls on the last byte: offset 100 in 64 bytes flips byte 63. XOR with
  // 0xFF changes the byte whatever its value.
  data[rule.corruptAt < length ? rule.corruptAt : length - 1] ^= 0xFF;
}

void FaultSet::Add(const FaultRule& rule) {
  std::lock_guard lock(mutex_);
  rules_.push_back({rule, 0, 0});
  // Published after the rule is stored, so that Check can skip the lock while the count is zero.
  count_.store(rules_.size(), std::memory_order_release);
}

// Rules are tried in the order they were added, and the search ends at the first that fires. Later
// rules do not count that command, so the order of overlapping rules affects their after and times
// counters.
FaultRule FaultSet::Check(const CommandKey& key) {
  if (Empty()) return FaultRule{};
  std::lock_guard lock(mutex_);
  for (Live& l : rules_) {
    const FaultRule& r = l.rule;
    // "any" means any command; library procedures are matched only by their own rules.
    if (r.kind == CommandKind::Any && key.kind == CommandKind::Library) continue;
    if (r.kind != CommandKind::Any) {
      if (r.kind != key.kind || r.code != key.code) continue;
      // A negative sub in the rule accepts every sub-code.
      if (r.sub >= 0 && r.sub != key.sub) continue;
    }
    if (r.dw14 >= 0 && r.dw14 != key.dw14) continue;
    ++l.seen;
    // With after=1 times=1 the first match only raises seen to 1, the second fires, and the third
    // finds fired at its limit. A rule that holds back lets the search go on to later rules.
    if (l.seen <= r.after) continue;
    if (r.times && l.fired >= r.times) continue;
    ++l.fired;
    return r;
  }
  return FaultRule{};
}

// Zero means no time-out, so 0 and 30 give 30 seconds, while 10 and 30 give 10.
ExecContext ExecContext::With(const plat::CancelToken* cancel, uint32_t s1, uint32_t s2) {
  ExecContext c;
  c.cancel = cancel;
  c.Limit(s1);
  c.Limit(s2);
  return c;
}

WaitOutcome WaitInContext(const ExecContext& ctx, std::chrono::milliseconds time, bool forever) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point now = Clock::now();
  Clock::time_point end = forever ? Clock::time_point::max() : now + time;
  Clock::time_point limit = ctx.End(now);
  // Strictly earlier: when the wait and the deadline end at the same moment, the result is
  // Elapsed. A hang has no end of its own, so any finite limit makes it TimedOut.
  bool deadlineFirst = limit < end;
  Clock::time_point until = deadlineFirst ? limit : end;
  static const plat::CancelToken never;
  const plat::CancelToken& token = ctx.cancel ? *ctx.cancel : never;
  // With neither an end nor a deadline, only cancellation can finish the wait.
  if (until == Clock::time_point::max()) {
    token.Wait();
    return WaitOutcome::Cancelled;
  }
  for (;;) {
    Clock::time_point now = Clock::now();
    if (now >= until) return deadlineFirst ? WaitOutcome::TimedOut : WaitOutcome::Elapsed;
    // The cast drops fractions of a millisecond; the extra one keeps the last 0.4 ms from becoming
    // a zero wait that spins. The loop rechecks the clock after each wait that was not cancelled.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now) +
                std::chrono::milliseconds(1);
    if (token.WaitFor(left)) return WaitOutcome::Cancelled;
  }
}

}  // namespace sim
