// Notes and the track on the manual clock: delays, requests, take-over, volume groups, 3D,
// streaming through the looping buffer, loss and the statistics.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/clock.h"
#include "platform/dsound/config.h"
#include "platform/journal.h"
#include "sound/snd_main.h"
#include "sound/snd_track.h"
#include "support/sound_fixture.h"
#include "app/script/LuaF_snd.h"

namespace {

using namespace sndtest;

// Fixture whose SetUp runs the ChooseOutput hook before CreateDevice, so a subclass's choice of
// output is in place when the device is made.
class TrackTest : public SoundTest {
 protected:
  // Does nothing here; HeardTest overrides it with UseMixFile.
  virtual void ChooseOutput() {}
  void SetUp() override {
    SoundTest::SetUp();
    ChooseOutput();
    CreateDevice();
  }
  // A mono WAV of `seconds` at 22050 Hz.
  int Wav(const char* name, float seconds, DWORD flags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY,
          int buffers = 1) {
    // Mono 16-bit PCM, so one second is 22050 frames of 2 bytes each.
    WavShape s;
    s.data = SinePcm(int(22050 * seconds), 1, 22050, 440);
    WriteBytes(File(std::string(name) + ".wav"), MakeWav(s));
    // Passing false loads the file whole rather than streamed, which the Ogg tests ask for with
    // true. The returned slot is what ReleaseSampleSound takes.
    return Load(name, name, flags, false, buffers);
  }
  // FindNote gives the note's table index, and -1 once the note has been freed.
  const SndNote* NoteOf(uint32_t id) { return g_track.Note(g_track.FindNote(id)); }
  LPDIRECTSOUNDBUFFER BufferOf(uint32_t id) {
    const SndNote* n = NoteOf(id);
    // Gives null when there is no note; otherwise the buffer chosen by the note's sample slot and
    // buffer index.
    return n ? g_snd.Buffer(n->slot, n->buffer) : nullptr;
  }
  static bool Playing(LPDIRECTSOUNDBUFFER b) {
    DWORD s = 0;
    // False for a null buffer or a failed GetStatus; true only when the playing bit is set.
    return b && SUCCEEDED(b->GetStatus(&s)) && (s & DSBSTATUS_PLAYING);
  }
  static DWORD Cursor(LPDIRECTSOUNDBUFFER b) {
    DWORD p = 0;
    // Reads the play cursor in bytes; the write cursor is not asked for.
    b->GetCurrentPosition(&p, nullptr);
    return p;
  }
};

TEST_F(TrackTest, ANotePlaysPausesContinuesAndStops) {
  Wav("hit", 1.0f);
  const uint32_t id = g_track.AddNote2D("hit", 0.0f, 1, 1.0f, -1, 0.0f);
  ASSERT_NE(id, 0u);
  EXPECT_FALSE(g_track.IsPlaying(id));
  // A note with no delay starts on the next update, not in AddNote2D.
  Turn(0.1f);
  EXPECT_TRUE(g_track.IsPlaying(id));
  LPDIRECTSOUNDBUFFER b = BufferOf(id);
  ASSERT_TRUE(Playing(b));
  Turn(0.2f);
  // 0.2 s at 22050 Hz is 4410 frames, or 8820 bytes of mono 16-bit.
  EXPECT_EQ(Cursor(b), 4410u * 2);
  EXPECT_TRUE(g_track.PauseNote(id));
  Turn(0.1f);
  EXPECT_FALSE(Playing(b));
  EXPECT_TRUE(NoteOf(id)->paused);
  // The pause takes effect one turn later, so 0.3 s has played: 6615 frames, or 13230 bytes.
  EXPECT_EQ(NoteOf(id)->saved_position, 6615 * 2);
  // A long turn while paused must not move the saved position.
  Turn(1.0f);
  EXPECT_TRUE(g_track.ContinueNote(id));
  Turn(0.1f);
  EXPECT_TRUE(Playing(b));
  EXPECT_EQ(Cursor(b), 6615u * 2);  // continued where it paused
  Turn(0.1f);
  EXPECT_TRUE(g_track.StopNote(id));
  Turn(0.1f);
  EXPECT_FALSE(Playing(b));
  // A stopped buffer is rewound to 0 and its note leaves the table, so a second stop finds nothing
  // and returns false.
  EXPECT_EQ(Cursor(b), 0u);
  EXPECT_EQ(g_track.FindNote(id), -1);
  EXPECT_FALSE(g_track.StopNote(id));
}

TEST_F(TrackTest, DelaysCountDownAndAPausedNoteHoldsItsDelay) {
  Wav("d", 0.5f);
  const uint32_t now = g_track.AddNote2D("d", 0.0f, 0, 1, -1, 0);
  const uint32_t half = g_track.AddNote2D("d2", 0.5f, 0, 1, -1, 0);
  // An unknown sample name is refused with id 0.
  EXPECT_EQ(half, 0u);  // no such sample
  Wav("e", 0.5f);
  const uint32_t later = g_track.AddNote2D("e", 0.5f, 0, 1, -1, 0);
  const uint32_t held = g_track.AddNote2D("e", 0.5f, 0, 1, -1, 0);
  // Pausing a note that has not started yet.
  g_track.PauseNote(held);
  // A 0.5 s delay is not yet over after the first 0.5 s turn; the note starts in the turn after.
  Turn(0.5f);
  EXPECT_TRUE(g_track.IsPlaying(now));
  EXPECT_FALSE(g_track.IsPlaying(later));
  Turn(0.5f);
  EXPECT_TRUE(g_track.IsPlaying(later));
  EXPECT_FALSE(g_track.IsPlaying(held));
  // The paused note's delay did not count down at all.
  EXPECT_FLOAT_EQ(NoteOf(held)->time, 0.5f);
}

TEST_F(TrackTest, ANoteEndsAfterItsDurationOnceItsBufferStoppedLoopingNotesDoNot) {
  Wav("short", 0.25f);
  Wav("ring", 0.25f);
  const uint32_t once = g_track.AddNote2D("short", 0, 0, 1, -1, 0);
  const uint32_t loop = g_track.AddNote2D("ring", 0, 1, 1, -1, 0);
  Turn(0.1f);  // starts
  Turn(0.1f);
  Turn(0.1f);
  EXPECT_NE(g_track.FindNote(once), -1);
  // Three turns (0.2 s played) leave the 0.25 s note in place; it is freed only in the turn that
  // passes its duration.
  Turn(0.1f);  // 0.3 s played: past its 0.25 s, and its buffer has stopped
  EXPECT_EQ(g_track.FindNote(once), -1);
  // Two more seconds, eight times the sample's length, yet the looping note still plays.
  for (int i = 0; i < 20; ++i) Turn(0.1f);
  EXPECT_TRUE(g_track.IsPlaying(loop));
}

TEST_F(TrackTest, TheTableHoldsThirtyTwoNotesAndIdsNeverRepeat) {
  Wav("n", 0.1f);
  uint32_t last = 0;
  for (int i = 0; i < 32; ++i) {
    const uint32_t id = g_track.AddNote2D("n", 0, 0, 1, -1, 0);
    ASSERT_GT(id, last);
    last = id;
  }
  // The 33rd note is refused with 0 while all 32 entries are taken.
  EXPECT_EQ(g_track.AddNote2D("n", 0, 0, 1, -1, 0), 0u);
  g_track.ClearNotes();
  // Clearing the table does not reset the counter: the next id follows the last one handed out.
  EXPECT_EQ(g_track.AddNote2D("n", 0, 0, 1, -1, 0), last + 1);
}

TEST_F(TrackTest, ASecondStartOnTheOnlyBufferTakesItOver) {
  Wav("one", 1.0f);
  const uint32_t a = g_track.AddNote2D("one", 0, 1, 1, -1, 0);
  Turn(0.1f);
  // Each sample is loaded with one buffer, so this note can only play on the buffer the first note
  // holds.
  const uint32_t b = g_track.AddNote2D("one", 0, 1, 1, -1, 0);
  Turn(0.1f);
  EXPECT_EQ(g_track.FindNote(a), -1);
  EXPECT_TRUE(g_track.IsPlaying(b));
}

TEST_F(TrackTest, RequestsOfOneTurnAreCarriedOutOnePerUpdate) {
  Wav("r", 1.0f);
  const uint32_t id = g_track.AddNote2D("r", 0, 1, 1, -1, 0);
  Turn(0.1f);
  g_track.PauseNote(id);
  // Both requests come in the same turn; the next update carries out only the pause.
  g_track.StopNote(id);
  Turn(0.1f);
  EXPECT_TRUE(NoteOf(id)->paused);
  // The stop is still pending and runs after this continue, one per update.
  EXPECT_TRUE(g_track.ContinueNote(id));
  Turn(0.1f);
  EXPECT_FALSE(NoteOf(id)->paused);
  Turn(0.1f);
  EXPECT_EQ(g_track.FindNote(id), -1);
  // A stop for a note still waiting touches no buffer.
  const uint32_t wait = g_track.AddNote2D("r", 5.0f, 0, 1, -1, 0);
  g_track.StopNote(wait);
  // Clears the journal so that only this turn's entries are checked; none may be a "ds:" call.
  plat::JournalClear();
  Turn(0.1f);
  EXPECT_EQ(g_track.FindNote(wait), -1);
  for (const std::string& e : plat::JournalEntries()) EXPECT_NE(e.rfind("ds:", 0), 0u) << e;
}

TEST_F(TrackTest, AStopForANoteWhoseSoundIsGoneFreesIt) {
  const int slot = Wav("gone", 1.0f);
  const uint32_t id = g_track.AddNote2D("gone", 0, 1, 1, -1, 0);
  Turn(0.1f);
  // The sample's sound is released under a playing note; stopping it must still succeed and free
  // it.
  g_snd.ReleaseSampleSound(slot);
  EXPECT_TRUE(g_track.StopNote(id));
  Turn(0.1f);
  EXPECT_EQ(g_track.FindNote(id), -1);
}

TEST_F(TrackTest, ALoopingNoteWhoseStartFailedIsFreed) {
  Wav("thr", 1.0f, DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME);
  g_snd.m_default3d.dwSize = 0;  // a record the buffer refuses
  const uint32_t id = g_track.AddNote3D("thr", 0, 1, 0, 0, 0, 0, 0, 0);
  Turn(0.1f);
  // The note loops, yet after a failed start it is gone after one turn instead of staying in the
  // table.
  EXPECT_EQ(g_track.FindNote(id), -1);
}

TEST_F(TrackTest, VolumeGroupsScaleEveryNoteOfTheGroupWhenFlagged) {
  Wav("g", 2.0f);
  // The active mask at the time of AddNote2D puts note a in group 3; `other` goes into group 0
  // through mask 1.
  g_snd.m_activeVolIdMask = 1u << 3;
  const uint32_t a = g_track.AddNote2D("g", 0, 1, 1.0f, -1, 0);
  g_snd.m_activeVolIdMask = 1u;
  Wav("h", 2.0f);
  const uint32_t other = g_track.AddNote2D("h", 0, 1, 0.5f, -1, 0);
  Turn(0.1f);
  LONG v = 0;
  BufferOf(a)->GetVolume(&v);
  EXPECT_EQ(v, 0);
  g_snd.m_groupVolumes[3] = 0.5f;
  Turn(0.1f);
  BufferOf(a)->GetVolume(&v);
  // Changing the group volume alone is not applied; it waits until bit 3 is set in m_changeMask.
  EXPECT_EQ(v, 0);  // not flagged yet
  g_snd.m_changeMask = 1u << 3;
  Turn(0.1f);
  BufferOf(a)->GetVolume(&v);
  // 1000·ln(0.5) = -693.1, truncated to -693.
  EXPECT_EQ(v, -693);
  BufferOf(other)->GetVolume(&v);
  EXPECT_EQ(v, -693);  // its own 0.5, group 0 untouched
  // The update clears the mask once it has applied it.
  EXPECT_EQ(g_snd.m_changeMask, 0u);
}

TEST_F(TrackTest, AdjustmentsWaitForTheirDelay) {
  Wav("adj", 2.0f);
  const uint32_t id = g_track.AddNote2D("adj", 0, 1, 1.0f, -1, 0);
  Turn(0.1f);
  // Both adjustments carry a 0.25 s delay.
  EXPECT_TRUE(g_track.AdjustNoteVol(id, 0.25f, 0.25f));
  EXPECT_TRUE(g_track.AdjustNotePan(id, 0.25f, -1.0f));
  LONG v = 0, p = 0;
  Turn(0.1f);
  Turn(0.1f);
  BufferOf(id)->GetVolume(&v);
  // After 0.2 s the delay is not yet over.
  EXPECT_EQ(v, 0);
  Turn(0.1f);
  Turn(0.1f);
  BufferOf(id)->GetVolume(&v);
  BufferOf(id)->GetPan(&p);
  // By 0.4 s: 1000·ln(0.25) = -1386, and pan -1 gives the full left of -10000.
  EXPECT_EQ(v, -1386);
  EXPECT_EQ(p, -10000);
  // Out of range: clamped to what the buffer takes.
  g_track.AdjustNoteVol(id, 0, 7.0f);
  g_track.AdjustNotePan(id, 0, NAN);
  Turn(0.1f);
  BufferOf(id)->GetVolume(&v);
  BufferOf(id)->GetPan(&p);
  // Volume 7 clamps to 0, full volume; a NaN pan becomes centre.
  EXPECT_EQ(v, 0);
  EXPECT_EQ(p, 0);
}

TEST_F(TrackTest, ReverseStereoMirrorsWhatTheBufferGetsNeverTheNote) {
  Wav("pos", 2.0f, DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME);
  g_snd.SetReverseStereo(true);
  const uint32_t id = g_track.AddNote3D("pos", 0, 1, -5, 0, 0, 0, 0, 0);
  // Each round pauses and continues, which sends the position to the buffer again. The buffer must
  // still read +5 each time, so the mirrored value never goes back into the note, whose x stays
  // -5.
  for (int round = 0; round < 3; ++round) {
    Turn(0.1f);
    DS3DBUFFER p{};
    p.dwSize = sizeof p;
    LPDIRECTSOUND3DBUFFER b3 = nullptr;
    ASSERT_EQ(BufferOf(id)->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3)), DS_OK);
    b3->GetAllParameters(&p);
    b3->Release();
    EXPECT_EQ(p.vPosition.x, 5.0f) << round;
    EXPECT_EQ(NoteOf(id)->play.ds3d.vPosition.x, -5.0f);
    g_track.PauseNote(id);
    Turn(0.1f);
    g_track.ContinueNote(id);
  }
  // Position and velocity together still go out mirrored, committed in the same update.
  g_track.AdjustNotePos(id, 0, -2, 0, 0);
  g_track.AdjustNoteVel(id, 0, 1, 0, 0);
  Turn(0.1f);
  Turn(0.1f);
  DS3DBUFFER p{};
  p.dwSize = sizeof p;
  LPDIRECTSOUND3DBUFFER b3 = nullptr;
  ASSERT_EQ(BufferOf(id)->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3)), DS_OK);
  b3->GetAllParameters(&p);
  b3->Release();
  EXPECT_EQ(p.vPosition.x, 2.0f);
  EXPECT_EQ(p.vVelocity.x, 1.0f);
}

TEST_F(TrackTest, ALostBufferIsRestoredAndTheNoteResumes) {
  const int slot = Wav("lost", 1.0f);
  const uint32_t id = g_track.AddNote2D("lost", 0, 1, 1, -1, 0);
  Turn(0.1f);
  LPDIRECTSOUNDBUFFER b = BufferOf(id);
  // Keeps the bytes from before the loss, to compare with what a restore refills.
  const std::vector<uint8_t> original = plat::ds::BufferBytes(b);
  Turn(0.1f);
  plat::ds::LoseAllBuffers();
  // The first two restore attempts fail, so the note comes back only after later turns retry.
  plat::ds::SetRestoreFailures(2);
  EXPECT_FALSE(Playing(b));
  g_track.PauseNote(id);
  Turn(0.1f);
  g_track.ContinueNote(id);
  Turn(0.1f);
  EXPECT_TRUE(Playing(b));
  EXPECT_EQ(plat::ds::BufferBytes(b), original);  // refilled, not the scrambled bytes
  EXPECT_TRUE(g_track.IsPlaying(id));
  (void)slot;
}

TEST_F(TrackTest, TheStatisticsCountWhatPlayed) {
  Wav("st", 1.0f);
  const uint32_t id = g_track.AddNote2D("st", 0, 1, 0.5f, -1, 0);
  Turn(0.1f);
  const std::string time = SCR_Snd_StatsTime();
  // The sample line for the one loaded sample with its one buffer, and the totals.
  EXPECT_EQ(time, "Snd:  0 buffers:1 mem:  180500 time:1.000000 st\nFOUND 1 SAMPLES - TOTAL MEM:180500 TIME:1.000000\n");
  std::string line;
  ASSERT_TRUE(SCR_Snd_StatsSingle(id, &line));
  EXPECT_EQ(line, "nid#    " + std::to_string(id) +
                      " name[st]hdw[0-0][size:180500] time:1.000000 >posRead:0 posWrite:440< currtime:0.000000 "
                      "adjustF:0x0 waitforId:0[tabpos:0]");
  // The short report is the single-note line for each note, each ending in a newline.
  EXPECT_EQ(SCR_Snd_StatsShort(), line + "\n");
  EXPECT_EQ(SCR_Snd_StatsFull(), "     nid#    " + std::to_string(id) +
                                 " name[st]hdw[0-0] time:1.000000 currtime:0.000000 adjustF:0x0 waitforId:0[tabpos:0]\n"
                                 "    loop PLAYING 2d: vol:0.500000 vol_id:0x1 freq:-1 pan:0.000000\n");
  // status 0x5 is DSBSTATUS_PLAYING | DSBSTATUS_LOOPING. The note volume 0.5 in group 0 gives a
  // buffer volume of -693.
  EXPECT_NE(SCR_Snd_StatsHdw().find("Sound:  0 st\nHDW INFO[0-0]: posRead:0 posWr:440 freq:22050 pan:0 status:0x5 vol:-693\n"),
            std::string::npos)
      << SCR_Snd_StatsHdw();
  EXPECT_NE(SCR_Snd_StatsHdw().find("Listener \n...... vPosition[0.000000;0.000000;0.000000]\n"), std::string::npos);
}

// ---- what is heard ---------------------------------------------------------------------------------

class HeardTest : public TrackTest {
 protected:
  // Chosen before CreateDevice, so that Mix() can return what was played.
  void ChooseOutput() override { UseMixFile(); }
};

TEST_F(HeardTest, A3DNoteLeftOfTheListenerIsLouderOnTheLeft) {
  Wav("bee", 1.0f, DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME);
  g_track.AddNote3D("bee", 0, 1, -4, 0, 0, 0, 0, 0);
  Turn(0.1f);
  Turn(0.2f);
  std::vector<int16_t> mix = Mix();
  double left = 0, right = 0;
  // Skips the first 4410 frames, the 0.1 s turn before the note started in the 44100 Hz mix.
  for (size_t i = size_t(4410) * 2; i + 1 < mix.size(); i += 2) {
    left += std::abs(mix[i]);
    right += std::abs(mix[i + 1]);
  }
  EXPECT_GT(left, 0.0);
  // A source at x = -4 must be more than twice as loud on the left.
  EXPECT_GT(left, right * 2);
}

TEST_F(HeardTest, AStreamedOggPlaysThroughItsLoopingBufferWithoutAGapOrARepeat) {
  // Three seconds plus 1234 frames of stereo, so the loop wraps at a point that does not fall on a
  // whole second.
  const std::vector<uint8_t> ogg = MakeOgg(SineSamples(44100 * 3 + 1234, 2, 44100, 261.6, 12000), 2, 44100);
  WriteBytes(File("song.ogg"), ogg);
  ASSERT_GE(Load("song", "song", DSBCAPS_CTRLVOLUME, true), 0);
  const std::vector<int16_t> ref = DecodeOgg(ogg);
  const size_t frames = ref.size() / 2;
  const uint32_t id = g_track.AddNote2D("song", 0, 1, 1.0f, -1, 0);
  // Slow turns: the frame time stops at 0.1 s, yet the stream is refilled by the time that passed.
  for (int i = 0; i < 9; ++i) Turn(0.55f);
  EXPECT_TRUE(g_track.IsPlaying(id));
  const std::vector<int16_t> mix = Mix();
  // The note starts at the end of the first turn: 0.55 s × 44100 = frame 24255.
  const size_t start = size_t(std::llround(0.55 * 44100));
  // At least one full pass plus a second beyond it must be mixed, so the wrap itself is checked.
  ASSERT_GT(mix.size() / 2, start + frames + 44100);
  for (size_t k = 0; start + k < mix.size() / 2; ++k) {
    // Frame k must equal reference frame k mod length, which checks sample for sample that nothing
    // is skipped or repeated at the wrap.
    const size_t r = k % frames;
    ASSERT_EQ(mix[(start + k) * 2], ref[r * 2]) << "frame " << k;
    ASSERT_EQ(mix[(start + k) * 2 + 1], ref[r * 2 + 1]) << "frame " << k;
  }
}

TEST_F(HeardTest, AStreamThatDoesNotLoopEndsAndItsNoteIsFreed) {
  const std::vector<uint8_t> ogg = MakeOgg(SineSamples(44100 * 5 / 2, 1, 44100, 300), 1, 44100);
  WriteBytes(File("once.ogg"), ogg);
  ASSERT_GE(Load("once", "once", DSBCAPS_CTRLVOLUME, true), 0);
  const uint32_t id = g_track.AddNote2D("once", 0, 0, 1.0f, -1, 0);
  // Started at the end of the first turn, the note has played 2.4 s of its 2.5 s after these 25
  // turns.
  for (int i = 0; i < 25; ++i) Turn(0.1f);
  EXPECT_TRUE(g_track.IsPlaying(id));
  for (int i = 0; i < 15; ++i) Turn(0.1f);
  // At 4.0 s the stream is past its end and the note has been freed.
  EXPECT_EQ(g_track.FindNote(id), -1);
}

// A tone that ends on a crest, so that its last frame is far from zero: past the data a stream is
// silent and its note ends in the same turn as the note of the same file loaded whole.
TEST_F(HeardTest, AStreamEndsWithItsDataInSilenceAsAWholeLoadDoes) {
  // 441 Hz at 44100 Hz: a crest every 100 frames from frame 25.
  const int frames = 44100 * 17 / 10 + 25;
  const std::vector<uint8_t> ogg = MakeOgg(SineSamples(frames, 2, 44100, 441, 12000), 2, 44100);
  WriteBytes(File("crest.ogg"), ogg);
  const std::vector<int16_t> ref = DecodeOgg(ogg);
  // Checks the left sample of the last frame; a final frame held past the data would then show as
  // non-zero.
  ASSERT_GT(std::abs(ref[ref.size() - 2]), 2000) << "the data must end far from zero to show a held frame";
  const size_t dataFrames = ref.size() / 2;
  ASSERT_GE(Load("streamed", "crest", DSBCAPS_CTRLVOLUME, true), 0);
  ASSERT_GE(Load("whole", "crest", DSBCAPS_CTRLVOLUME), 0);
  // The same file is loaded twice, streamed and whole, so both paths play identical data.
  ASSERT_EQ(g_snd.Sample(g_snd.FindSample("streamed"))->streamed, 1);
  // 0.05 s is 2205 frames at 44100 Hz.
  constexpr float kTurn = 0.05f;
  // The turns after its start in which a note was still playing; the mix from the start on.
  auto play = [&](const char* name, size_t* startFrame) {
    const uint32_t id = g_track.AddNote2D(name, 0, 0, 1.0f, -1, 0);
    Turn(kTurn);  // starts
    *startFrame = size_t(std::llround((plat::ClockNow() - 10.0) * 44100));
    int turns = 0;
    // The cap of 100 turns stops a note that never ends from hanging the test.
    while (g_track.IsPlaying(id) && turns < 100) {
      Turn(kTurn);
      ++turns;
    }
    // Half a second of quiet keeps the second note's start clear of the first note's tail.
    for (int i = 0; i < 10; ++i) Turn(kTurn);  // a quiet stretch before the next note
    return turns;
  };
  size_t streamStart = 0, wholeStart = 0;
  const int streamTurns = play("streamed", &streamStart);
  const int wholeTurns = play("whole", &wholeStart);
  // If the decode gives the 74995 frames written, 74995 / 2205 ≈ 34.01, so the note plays for 35
  // turns.
  EXPECT_EQ(wholeTurns, int(std::ceil(double(dataFrames) / (44100 * kTurn))));
  EXPECT_EQ(streamTurns, wholeTurns);
  const std::vector<int16_t> mix = Mix();
  for (size_t start : {streamStart, wholeStart}) {
    ASSERT_GT(mix.size() / 2, start + dataFrames + 4410);
    // The data as decoded, then nothing.
    for (size_t k = 0; k < dataFrames; k += 97) ASSERT_EQ(mix[(start + k) * 2], ref[k * 2]) << start << " " << k;
    // The 4410 frames (0.1 s) after the data must be exactly zero. Stale buffer data or a held
    // last frame would break this.
    for (size_t k = dataFrames; k < dataFrames + 4410; ++k)
      ASSERT_EQ(mix[(start + k) * 2], 0) << (start == streamStart ? "streamed" : "whole") << ", frame " << k;
  }
}

}  // namespace
