// Makes the room's sounds into the room-resource folder at build time (16-bit
// PCM, mono, 22050 Hz): sound/msg.wav, the horn's short two-note chime, and
// Sound/sound.wav, the media wizard's test sound (a rising three-note tune of
// about two seconds, long enough to hear in the speakers).
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

void put16(QByteArray& out, std::uint16_t v) {
  out.append(char(v & 0xFF));
  out.append(char(v >> 8));
}
void put32(QByteArray& out, std::uint32_t v) {
  put16(out, std::uint16_t(v & 0xFFFF));
  put16(out, std::uint16_t(v >> 16));
}

// Two notes, each with a quick attack and a falling tail.
std::vector<std::int16_t> Chime(int rate) {
  const double notes[] = {880.0, 1318.5};
  const int noteSamples = rate * 14 / 100;
  std::vector<std::int16_t> pcm;
  for (double hz : notes) {
    for (int i = 0; i < noteSamples; ++i) {
      const double t = double(i) / rate;
      const double envelope = std::min(1.0, i / (rate * 0.005)) * std::exp(-t * 18.0);
      pcm.push_back(std::int16_t(std::lround(9000.0 * envelope * std::sin(2 * M_PI * hz * t))));
    }
  }
  return pcm;
}

// Three notes of 0.6 s with a soft start and end, a short pause between.
std::vector<std::int16_t> TestTune(int rate) {
  const double notes[] = {523.25, 659.25, 783.99};
  const int noteSamples = rate * 60 / 100;
  const int pauseSamples = rate * 8 / 100;
  std::vector<std::int16_t> pcm;
  for (double hz : notes) {
    for (int i = 0; i < noteSamples; ++i) {
      const double t = double(i) / rate;
      const double fade = std::min({1.0, i / (rate * 0.02), (noteSamples - i) / (rate * 0.05)});
      pcm.push_back(std::int16_t(std::lround(8000.0 * fade * std::sin(2 * M_PI * hz * t))));
    }
    pcm.insert(pcm.end(), pauseSamples, 0);
  }
  return pcm;
}

bool WriteWav(const QString& folder, const QString& name, const std::vector<std::int16_t>& pcm, int rate) {
  const std::uint32_t dataBytes = std::uint32_t(pcm.size() * 2);
  QByteArray wav;
  wav.append("RIFF");
  put32(wav, 36 + dataBytes);
  wav.append("WAVE");
  wav.append("fmt ");
  put32(wav, 16);
  put16(wav, 1);  // PCM
  put16(wav, 1);  // mono
  put32(wav, rate);
  put32(wav, rate * 2);
  put16(wav, 2);
  put16(wav, 16);
  wav.append("data");
  put32(wav, dataBytes);
  for (std::int16_t s : pcm) put16(wav, std::uint16_t(s));
  if (!QDir().mkpath(folder)) return false;
  QFile file(folder + "/" + name);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(wav) != wav.size()) {
    std::fprintf(stderr, "morvia_soundres: cannot write %s\n", qPrintable(file.fileName()));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: morvia_soundres <room-resource folder>\n");
    return 2;
  }
  const int rate = 22050;
  const QString root = QString::fromLocal8Bit(argv[1]);
  if (!WriteWav(root + "/sound", "msg.wav", Chime(rate), rate)) return 1;
  if (!WriteWav(root + "/Sound", "sound.wav", TestTune(rate), rate)) return 1;
  return 0;
}
