// The stand-in's configuration and counters for tests (config.h): the machine's device list and its
// failures, buffer loss and restore failures, the live objects and the memory kept for released
// ones, a look at the live buffers and their bytes, and Shutdown, which frees everything the
// stand-in keeps. Every hook takes the stand-in's lock.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dsound/output.h"
#include "platform/dsound/stand_in.h"

namespace plat::ds {

using impl::Buffer;
using impl::BufferData;
using impl::Guard;
using impl::S;
using impl::State;

void SetDevices(const std::vector<DeviceEntry>& devices) {
  Guard l(S().mu);
  S().config.devices = devices;
}
void SetDefaultCreateFails(bool fails) {
  Guard l(S().mu);
  S().config.defaultCreateFails = fails;
}
void SetVirtualizationUnavailable(bool unavailable) {
  Guard l(S().mu);
  S().config.virtualizationUnavailable = unavailable;
}
void LoseAllBuffers() {
  Guard l(S().mu);
  impl::SyncLocked();
  for (Buffer* b : S().buffers)
    if (!b->released() && !b->dead) {
      b->lost = true;
      b->playing = false;
    }
  plat::Journal("ds:LoseAllBuffers");
}
void SetRestoreFailures(int attempts) {
  Guard l(S().mu);
  S().config.restoreFailures = attempts;
}
int LiveObjects() {
  Guard l(S().mu);
  return S().liveObjects;
}
size_t KeptBytes() {
  Guard l(S().mu);
  const State& s = S();
  size_t n = s.buffers.capacity() * sizeof(Buffer*);
  for (const Buffer* b : s.released) {
    n += sizeof(Buffer) + b->locks.capacity() * sizeof(Buffer::Locked);
    // Its own emptied data, made by make_shared: the block holds two counts and a table pointer.
    if (b->data.use_count() == 1) n += sizeof(BufferData) + 2 * sizeof(void*) + b->data->bytes.capacity();
  }
  return n;
}
size_t KeptBufferObjects() {
  Guard l(S().mu);
  return S().released.size();
}
int ReleasedObjectCalls() {
  Guard l(S().mu);
  return S().releasedCalls;
}
int RestoreCalls() {
  Guard l(S().mu);
  return S().restoreCalls;
}
void ResetCounters() {
  Guard l(S().mu);
  S().releasedCalls = 0;
  S().restoreCalls = 0;
}
std::vector<IDirectSoundBuffer*> LiveBuffers() {
  Guard l(S().mu);
  std::vector<IDirectSoundBuffer*> v;
  for (Buffer* b : S().buffers)
    if (!b->released() && !b->dead) v.push_back(b);
  return v;
}
std::vector<uint8_t> BufferBytes(IDirectSoundBuffer* buffer) {
  Guard l(S().mu);
  for (Buffer* b : S().buffers)
    if (b == buffer) return b->data->bytes;
  return {};
}
void Shutdown() {
  State& s = S();
  {
    Guard l(s.mu);
    impl::SyncLocked();
  }
  std::unique_ptr<out::Output> card;
  {
    Guard l(s.mu);
    if (s.output && s.output->PullsMix()) card = std::move(s.output);
  }
  card.reset();  // outside the lock: closing waits for the card's callback, which takes it
  Guard l(s.mu);
  s.output.reset();
  s.buffers.clear();
  s.released.clear();
  s.made.clear();     // every secondary buffer object
  s.devices.clear();  // every device, with its primary buffer
  s.outputStarted = false;
}

}  // namespace plat::ds
