// Readings of the monotonic clock carried forward by the processor's cycle counter. Asking the
// system for the time costs several times a script call on some machines (a virtual machine's
// clock source goes through the hypervisor's page), and a script that runs turns back to back
// asks for it every turn. Between two readings of the real clock at most kWindowNs apart, the
// time is the last reading plus the cycles since then at the measured rate; any turn further from
// a reading than that reads the real clock again, so a game at 60 turns a second reads it every
// turn, exactly as before. Nothing here reads the counter itself: callers pass it in, so the rules
// are tested with made-up counters.
#pragma once
#include <cstdint>

namespace plat {

class CounterClock {
 public:
  // How far past a real reading the counter may carry the time.
  static constexpr int64_t kWindowNs = 1000000;  // 1 ms
  // How long the counter is watched against the real clock before its rate is trusted.
  static constexpr int64_t kCalibrateNs = 10000000;  // 10 ms
  // After this long the rate is measured afresh from the next reading on (the counter's rate may
  // change under a virtual machine that moves to another host).
  static constexpr int64_t kRebaseNs = 10000000000;  // 10 s

  // The time in nanoseconds at counter value `counter`; `readReal` reads the real clock and is
  // called only when the counter cannot answer. Never less than the time returned before.
  template <class ReadReal>
  int64_t Now(uint64_t counter, ReadReal&& readReal) {
    int64_t ns;
    if (m_rate > 0.0 && counter >= m_anchorCounter && counter - m_anchorCounter <= m_windowCounts) {
      ns = m_anchorNs + static_cast<int64_t>(static_cast<double>(counter - m_anchorCounter) * m_rate);
    } else {
      ns = readReal();
      Calibrate(counter, ns);
    }
    if (ns < m_lastNs) ns = m_lastNs;
    m_lastNs = ns;
    return ns;
  }

  // Nanoseconds per count once measured, else 0.
  double Rate() const { return m_rate; }

 private:
  void Calibrate(uint64_t counter, int64_t ns) {
    m_anchorCounter = counter;
    m_anchorNs = ns;
    if (!m_haveBase || counter < m_baseCounter || ns < m_baseNs) {
      m_haveBase = true;
      m_baseCounter = counter;
      m_baseNs = ns;
      return;
    }
    const int64_t span = ns - m_baseNs;
    if (span >= kCalibrateNs && counter > m_baseCounter) {
      m_rate = static_cast<double>(span) / static_cast<double>(counter - m_baseCounter);
      m_windowCounts = static_cast<uint64_t>(static_cast<double>(kWindowNs) / m_rate);
    }
    if (span >= kRebaseNs) {
      m_baseCounter = counter;
      m_baseNs = ns;
    }
  }

  double m_rate = 0.0;
  uint64_t m_windowCounts = 0;
  uint64_t m_anchorCounter = 0;
  int64_t m_anchorNs = 0;
  bool m_haveBase = false;
  uint64_t m_baseCounter = 0;
  int64_t m_baseNs = 0;
  int64_t m_lastNs = INT64_MIN;
};

}  // namespace plat
