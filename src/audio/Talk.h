#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

// Level of a block of 16-bit samples in dB against 0.7 of full scale, from the first sixteenth of
// each quarter; -128 for silence or fewer than 16 samples.
int SignalLevel(const void *Samples, int ByteCount);

// Speech detection of the capture path, one for the client: a spurt starts after enough loud
// blocks (attack), sends the blocks coded meanwhile (pre-roll) first, and ends after a run of
// quiet blocks (hangover).
class TVoiceActivity {
public:
    static constexpr int AttackRest = 2;
    static constexpr int HangoverRest = 15;
    static constexpr int PreRollBlocks = 10;
    static constexpr int PreRollKept = 2;

    enum class TAction {
        None,      // nothing to send
        Start,     // the spurt starts: send PreRoll() (PreRollLength bytes), then empty it
        SendBlock, // send the block just coded
        End        // the spurt ended: send the end of speech; the block is not sent
    };

    // Room for the pre-roll of an encoder with blocks of outSize bytes.
    void SizePreRoll(int outSize);
    // Talking false, the counters at rest, the pre-roll empty.
    void Reset();

    // One captured block: loud when its level reaches the threshold. encode() codes the block and
    // returns the coded block of OutSize bytes; it is called only when the block is needed.
    template <class TEncode> TAction Step(bool loud, TEncode &&encode)
    {
        if (!Talking) {
            if (!loud) {
                if (AttackCount >= AttackRest) {
                    PreRollLength = 0;
                } else {
                    AddToPreRoll(encode());
                    ++AttackCount;
                }
                return TAction::None;
            }
            AddToPreRoll(encode());
            if (--AttackCount > 0)
                return TAction::None;
            Talking = true;
            AttackCount = AttackRest;
            return TAction::Start;
        }
        if (loud) {
            HangoverCount = HangoverRest;
        } else if (--HangoverCount <= 0) {
            Talking = false;
        }
        if (Talking) {
            encode();
            return TAction::SendBlock;
        }
        HangoverCount = HangoverRest;
        return TAction::End;
    }

    const uint8_t *PreRoll() const { return FPreRoll.get(); }
    int OutSize() const { return FOutSize; }

    bool Talking = false;
    int AttackCount = AttackRest;
    int HangoverCount = HangoverRest;
    int PreRollLength = 0;

private:
    // Keeps the two latest coded blocks.
    void AddToPreRoll(const uint8_t *block);

    std::unique_ptr<uint8_t[]> FPreRoll;
    int FOutSize = 0;
};
