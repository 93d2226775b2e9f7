// The engine's pseudo-random numbers: one linear congruential generator shared by every user, and
// the random ring, 2048 floats in [0, 1] that particles and modifiers read one after another.
// The generator starts from 1 in every run and is never reseeded, so every run draws the same
// sequence; nothing here is guarded (main thread only).
#pragma once

constexpr int SYS_RANDOM_RING_SIZE = 2048;

void RandomRingSettle();  // below

struct SYS_CRandomRing {
  float values[SYS_RANDOM_RING_SIZE];
  int readIndex;   // index of the value read last
  int writeIndex;  // index of the value written last
  // Entries the turns refilled that are not written yet: they are drawn, in the order the turns
  // asked for them, before anything reads the ring or the generator (RandomRingSettle), so turns
  // that nobody reads after cost next to nothing. Code that reads values or writeIndex directly
  // settles first.
  int pending;

  // A reader's step: advance the read index (after 2047 comes 0) and take the value there.
  float Next() {
    if (pending) RandomRingSettle();
    readIndex = (readIndex + 1) % SYS_RANDOM_RING_SIZE;
    return values[readIndex];
  }
};

// Zero-initialised before any code runs (both indices 0, nothing pending).
extern SYS_CRandomRing SYS_RandomRing;

// One step of the generator: state = state * 214013 + 2531011 (32-bit); returns the 15-bit output
// (state >> 16) & 0x7FFF. Every random helper of the engine draws through this.
int SYS_RandRaw();
// a when a == b (the generator does not move); otherwise min(a, b) + r mod |a - b|: [min, max).
int SYS_RandInt(int a, int b);
// a when a == b; otherwise min + (max - min) * r / 32767: [min, max], both bounds included.
float SYS_RandFloat(float a, float b);
// n times: advance the write index and store SYS_RandFloat(0, 1) there; n <= 0 changes nothing.
// Start-up fills the whole ring (RandomRingRefill(SYS_RANDOM_RING_SIZE)); each turn refills 8
// through RandomRingTurnRefill. Pending turn refills are written first.
int RandomRingRefill(int n);
// A turn's refill of 8 entries, left pending until the ring or the generator is read next.
void RandomRingTurnRefill();
// Writes the pending turn refills (nothing when none is pending).
void RandomRingSettle();
// Test programs that run many tests in one process: the generator from 1 again and the ring zeroed.
void SYS_RandomRestartForTests();
