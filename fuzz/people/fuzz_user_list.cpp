// Sequences of participant lists, rights and presence notices applied to one conference window:
// the lists either apply whole or not at all, and the records stay consistent.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "client/CommandLine.h"
#include "client/Conference.h"
#include "client/Participants.h"
#include "protocol/Commands.h"

namespace {

// Every view callback is a stub, and each question is answered with no, false or Cancel, so no
// conference reaction that asks the user can go on or wait.
class TQuietView : public IConferenceView {
public:
    void AddChat(const QString &) override {}
    void ShowCountdown(const QString &, bool) override {}
    void SetCaption(const QString &) override {}
    void SetLoginButton(const QString &, bool) override {}
    void SetCloseButtonVisible(bool) override {}
    void SetSessionControlsEnabled(bool) override {}
    bool AskCredentials(TLoginCredentials &) override { return false; }
    bool AskYesNo(const QString &) override { return false; }
    TLoginErrorAnswer ShowLoginError() override { return TLoginErrorAnswer::Cancel; }
    void ShowMaxLoginErrors(const QString &) override {}
    void ShowVersionError(const QString &, const QString &) override {}
    bool ShowVersionWarning(const QString &, const QString &) override { return false; }
    void Terminate(int) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The view and the conference are static, so one conference serves every run; a fresh
    // TParticipants is built each run, and ParticipantCount is set to 0 so that the count check
    // compares against this run's list only.
    static TQuietView view;
    static TConference conference(view, ParseCommandLine({}));
    TParticipants people(conference);
    people.DisplayUserPics = false;
    conference.IsLoggedIn = true;
    conference.ParticipantCount = 0;
    // Chunks: a kind byte, a 16-bit length, the payload.
    while (size >= 3) {
        const uint8_t kind = data[0];
        // The length is little-endian: the bytes 0x05 0x01 give 261. It is then cut to what
        // remains, so a short last chunk takes the rest of the input.
        size_t len = size_t(data[1]) | size_t(data[2]) << 8;
        data += 3;
        size -= 3;
        len = len < size ? len : size;
        const QByteArray payload(reinterpret_cast<const char *>(data), qsizetype(len));
        data += len;
        size -= len;
        const int before = people.Count();
        // The kind byte chooses the notice and also carries the rights: for kind 37, 37 % 3 is 1,
        // so ApplyRights gets 37 >> 2 = 9.
        switch (kind % 3) {
        case 0:
            try {
                people.ApplyUserList(payload);
            } catch (const EUsers &) {
                // A list that throws must leave the count as it was before the chunk.
                if (people.Count() != before)
                    __builtin_trap();
            }
            break;
        case 1:
            people.ApplyRights(1001, kind >> 2, payload);
            break;
        default:
            people.ApplyPresence(payload);
            break;
        }
        // After each chunk, every operator record must be flagged as an operator and must not be
        // what Users finds under its ID. No plain user may be flagged as an operator, and
        // ParticipantCount must equal Count.
        for (const TUserPtr &u : people.Operators)
            if (!u->IsOperator || people.Users.FindByID(u->ID) == u)
                __builtin_trap();
        for (const TUserPtr &u : people.Users)
            if (u->IsOperator)
                __builtin_trap();
        if (conference.ParticipantCount != people.Count())
            __builtin_trap();
    }
    return 0;
}
