#include "shell/speech/audio_player.h"
#include "shell/speech/wav.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace tovalin;

// Machines without a sound device (CI, servers) must stay silent and whole:
// replacing sounds, broken images and going away mid-sound.
TEST(QtAudioPlayer, PlaysReplacesAndIgnoresBrokenImagesWithoutFailing) {
    const QByteArray tone = wavImage(QByteArray(32000, '\x10'));
    {
        QtAudioPlayer player;
        player.play(tone);
        player.play(tone);
        QCoreApplication::processEvents();
        player.play(QByteArray("not a wave"));
        EXPECT_FALSE(player.isPlaying());
        player.play(wavImage({}));
        EXPECT_FALSE(player.isPlaying());
        player.play(tone);
    }
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
