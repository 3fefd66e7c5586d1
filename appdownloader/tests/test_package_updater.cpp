/*
 * Runs PackageUpdater and the manifest functions on real keys, files and archives in a temporary
 * folder, with a local HTTP server as the update site. Publish signs a package and serves its
 * version file, content and signature; Run performs one update, waits for it and returns the
 * statuses reported. The tests compare that list with what is left in the state folder and what
 * was unpacked into the resource folder. Settings are changed before the updater is constructed,
 * and a served resource is replaced after Publish, because Publish sets it too.
 */
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "PackageSignature.h"
#include "PackageUpdater.h"
#include "TestHttpServer.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so comparing the result with an expected
// non-empty text also fails when the file is missing.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A 7z archive (or a tar for odd entries) of name -> content.
std::string MakeArchive(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& files,
                        bool sevenZip = true) {
  // The calls keep libarchive's order: format before open, and path, size and type on the entry
  // before its header is written. The bytes of the finished file are returned so that they can be
  // passed to Publish as the package content.
  struct archive* a = archive_write_new();
  if (sevenZip)
    archive_write_set_format_7zip(a);
  else
    archive_write_set_format_pax_restricted(a);
  archive_write_open_filename(a, path.string().c_str());
  for (const auto& [name, content] : files) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_size(e, static_cast<la_int64_t>(content.size()));
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_write_header(a, e);
    archive_write_data(a, content.data(), content.size());
    archive_entry_free(e);
  }
  // A 7z archive gets its directory of entries only on close, so the file must not be read back
  // before this.
  archive_write_close(a);
  archive_write_free(a);
  return ReadAll(path);
}

}  // namespace

// Gives each test its own folder, signing keys, settings and server. The updater itself is built
// in the test body, after the settings are final, and is destroyed before the fixture's members.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run in parallel apart; the remove_all clears what
    // an aborted run with the same id may have left. The state, res and app folders are not
    // created here.
    dir = fs::temp_directory_path() / ("morvia-upd-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "keys");
    ASSERT_TRUE(GenerateSigningKeys((dir / "keys/private.pem").string(), (dir / "keys/public.pem").string()));
    settings.stateFolder = (dir / "state/").string();
    settings.resourceFolder = (dir / "res").string();
    settings.installFolder = (dir / "app").string();
    settings.publicKeyPath = (dir / "keys/public.pem").string();
  }
  void TearDown() override { fs::remove_all(dir); }

  // Publishes a package: its version file, the file and the signature of
  // its manifest. signedAs: the package it was really signed as (another
  // name or version than it is offered as), empty: the one offered.
  void Publish(const std::string& name, const std::string& version, const std::string& file, const std::string& content,
               bool tamper = false, const UpdateManifest& signedAs = {}) {
    // The order matters: the file is written, measured, signed and only then served. An ASSERT
    // that fails in here returns from Publish alone; the calling test is marked as failed but goes
    // on.
    const fs::path local = dir / file;
    // The temporary stream is closed at the end of this statement, so the whole content is on disk
    // when DescribeFile measures it. Truncating lets a test publish the same file name again.
    std::ofstream(local, std::ios::binary | std::ios::trunc) << content;
    UpdateManifest manifest{name, version, 0, {}};
    ASSERT_TRUE(DescribeFile(local.string(), &manifest.size, &manifest.sha256));
    // Size and digest stay those of the real file and only name or version are swapped, so a
    // refusal can come only from the identity that was signed.
    UpdateManifest signedManifest = manifest;
    if (!signedAs.name.empty()) signedManifest.name = signedAs.name;
    if (!signedAs.version.empty()) signedManifest.version = signedAs.version;
    ASSERT_TRUE(SignManifest(signedManifest, (dir / "keys/private.pem").string(), local.string() + ".sig"));
    // The version file carries the offered manifest, not the signed one, so with signedAs set the
    // two disagree.
    server.Set("/update/" + name + ".xml", {VersionFileText(version, file, manifest)});
    // Tampering happens after signing: one extra byte makes both the size and the digest differ
    // from the manifest, while the signature itself remains valid for that manifest.
    server.Set("/update/" + file, {tamper ? content + "x" : content});
    server.Set("/update/" + file + ".sig", {ReadAll(local.string() + ".sig")});
  }
  static std::string VersionFileText(const std::string& version, const std::string& file, const UpdateManifest& m) {
    // Escapes character by character, so the ampersand of an inserted entity is not escaped again:
    // 3" becomes 3&quot;. The file name goes in as it stands and must therefore hold none of these
    // characters.
    std::string escaped;
    for (char c : version) {
      if (c == '&')
        escaped += "&amp;";
      else if (c == '"')
        escaped += "&quot;";
      else if (c == '<')
        escaped += "&lt;";
      else
        escaped += c;
    }
    return "<version ver=\"" + escaped + "\" file=\"" + file + "\" size=\"" + std::to_string(m.size) + "\" sha256=\"" +
           m.sha256 + "\"/>";
  }

  // Returns the statuses in the order they were reported; an empty list means that the update
  // reported nothing at all. The URL is the same for every package: the updater swaps the last
  // part for the package's own version file, as VersionUrl does.
  std::vector<int> Run(PackageUpdater& updater, const std::string& package, int kind) {
    std::vector<int> reports;
    std::mutex lock;
    updater.Update(package, server.Url("/update/setup.xml"), kind, [&](int k, int status) {
      // The lock lets the callback run on a thread other than the one that called Update.
      std::lock_guard<std::mutex> guard(lock);
      EXPECT_EQ(k, kind);
      reports.push_back(status);
    });
    // The callback holds references to the locals of this function, so the update must have ended
    // before they go out of scope.
    updater.Join();
    return reports;
  }

  fs::path dir;
  PackageUpdaterSettings settings;
  TestHttpServer server;
};

// Checks the two halves of verification apart: VerifyManifest ties a manifest to a signature and a
// key, FileMatchesManifest ties a file to the manifest. A package is good only if both hold.
TEST(PackageSignature, AcceptsTheSignedPackageOnly) {
  const fs::path dir = fs::temp_directory_path() / ("morvia-sig-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string priv = (dir / "p.pem").string(), pub = (dir / "k.pem").string();
  ASSERT_TRUE(GenerateSigningKeys(priv, pub));
  // The private key must be closed to group and others from the moment it is generated, without
  // help from the caller.
  EXPECT_EQ(fs::status(priv).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  const std::string file = (dir / "f").string(), sig = (dir / "f.sig").string();
  std::ofstream(file, std::ios::binary) << "the package";
  UpdateManifest manifest{"game", "1.0", 0, {}};
  ASSERT_TRUE(DescribeFile(file, &manifest.size, &manifest.sha256));
  ASSERT_TRUE(SignManifest(manifest, priv, sig));
  std::string why;
  EXPECT_TRUE(VerifyManifest(manifest, sig, pub, &why)) << why;
  EXPECT_TRUE(FileMatchesManifest(manifest, file, &why)) << why;
  // Another name or version, another key, a missing or short signature, no
  // key: refused.
  UpdateManifest other = manifest;
  other.name = "browser";
  EXPECT_FALSE(VerifyManifest(other, sig, pub, &why));
  EXPECT_NE(why.find("does not match"), std::string::npos);
  // Starts again from the good manifest, so that the version is the only field that differs this
  // time.
  other = manifest;
  other.version = "999.9.9.9";
  EXPECT_FALSE(VerifyManifest(other, sig, pub));
  // A second valid key pair: the signature is intact and the key is readable, but they do not
  // belong together.
  ASSERT_TRUE(GenerateSigningKeys((dir / "p2.pem").string(), (dir / "k2.pem").string()));
  EXPECT_FALSE(VerifyManifest(manifest, sig, (dir / "k2.pem").string()));
  EXPECT_FALSE(VerifyManifest(manifest, (dir / "none.sig").string(), pub));
  std::ofstream(dir / "short.sig", std::ios::binary) << "abc";
  EXPECT_FALSE(VerifyManifest(manifest, (dir / "short.sig").string(), pub));
  EXPECT_FALSE(VerifyManifest(manifest, sig, (dir / "nokey").string()));
  // The file changed after signing: the signature still holds for the
  // manifest, the file no longer matches it.
  std::ofstream(file, std::ios::binary | std::ios::app) << ".";
  EXPECT_FALSE(FileMatchesManifest(manifest, file, &why));
  fs::remove_all(dir);
}

// The plain success path. The list begins with 1 once the version file has been accepted and the
// package is to be fetched, and ends with the outcome; the failures further down that stop at the
// version file lack the 1.
TEST_F(UpdaterTest, AVerifiedResourcePackageIsUnpackedAndItsVersionKept) {
  const std::string archive = MakeArchive(dir / "build.7z", {{"notice/update.txt", "resdata 2\n"}});
  Publish("resdata", "2", "resdata.7z", archive);
  PackageUpdater updater(settings);
  EXPECT_EQ(Run(updater, "resdata", 1), (std::vector<int>{1, PackageUpdater::kStatusUpdated}));
  // The archive is unpacked into a folder named after the package, below the resource folder.
  EXPECT_EQ(ReadAll(dir / "res/resdata/notice/update.txt"), "resdata 2\n");
  // The record keeps the version alone, without file name, size or digest.
  EXPECT_EQ(ReadAll(dir / "state/resdata.xml"), "<version ver=\"2\"/>");
}

TEST_F(UpdaterTest, ATamperedPackageIsDeletedReportedAndNeverUnpacked) {
  const std::string archive = MakeArchive(dir / "build.7z", {{"notice/update.txt", "resdata 2\n"}});
  Publish("resdata", "2", "resdata.7z", archive, true);
  std::vector<std::string> logs;
  PackageUpdater updater(settings, [&](int level, const std::string& line) {
    if (level == 32) logs.push_back(line);
  });
  EXPECT_EQ(Run(updater, "resdata", 1), (std::vector<int>{1, PackageUpdater::kStatusRefused}));
  // The download is looked for under the package name with .7z, in the state folder. Package,
  // unpacked folder and version record must all be absent, so that a later update does not take
  // this one as installed.
  EXPECT_FALSE(fs::exists(dir / "state/resdata.7z"));
  EXPECT_FALSE(fs::exists(dir / "res/resdata"));
  EXPECT_FALSE(fs::exists(dir / "state/resdata.xml"));
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("refused and deleted"), std::string::npos);
}

TEST_F(UpdaterTest, ACutPackageTransferIsResumed) {
  std::string content(300000, 'z');
  const std::string archive = MakeArchive(dir / "build.7z", {{"big.bin", content}});
  Publish("renew", "7", "renew.7z", archive);
  // Cuts the transfer once, at half the archive's size. The half is taken of the compressed
  // archive, which is far smaller than the 300000 bytes of content.
  TestResource cut{archive, 200, true, true, static_cast<long>(archive.size() / 2), 1};
  server.Set("/update/renew.7z", cut);
  PackageUpdater updater(settings);
  // One Run is enough: the retry takes place inside the same update and is not reported as a
  // status of its own.
  EXPECT_EQ(Run(updater, "renew", 2), (std::vector<int>{1, PackageUpdater::kStatusUpdated}));
  EXPECT_EQ(ReadAll(dir / "res/renew/big.bin"), content);
  bool resumed = false;
  // The server notes the range of every request, the version file and signature included, and
  // those are empty. A range that starts past 0 shows that the second try continued instead of
  // starting over.
  for (const std::string& r : server.Ranges()) resumed = resumed || (!r.empty() && r != "0-");
  EXPECT_TRUE(resumed);
}

TEST_F(UpdaterTest, TheRunningClientVersionIsNoUpdateAndANewOneWaitsForItsInstallation) {
  // The installer is a shell script that writes its arguments to ran.txt in its own folder, which
  // shows whether it ran, from where and with what.
  Publish("setup", "2.0.0.1", "setup.run", "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/ran.txt\"\n");
  PackageUpdater updater(settings);
  updater.SetRevision("setup", "2.0.0.1");
  // An offer equal to the running revision produces no report, not even the leading 1.
  EXPECT_TRUE(Run(updater, "setup", 0).empty());
  updater.SetRevision("setup", "2.0.0.0");
  EXPECT_EQ(Run(updater, "setup", 0), (std::vector<int>{1, PackageUpdater::kStatusUpdated}));
  // Offered again (another sign-in): the whole file is there already.
  EXPECT_EQ(Run(updater, "setup", 0), (std::vector<int>{1, PackageUpdater::kStatusUpdated}));
  // Nothing ran yet; the check runs the verified installer silently into the installation.
  EXPECT_FALSE(fs::exists(dir / "state/ran.txt"));
  EXPECT_TRUE(updater.Check("setup"));
  // The file is read straight after Check, so Check has to wait for the installer to end. The line
  // break comes from echo.
  EXPECT_EQ(ReadAll(dir / "state/ran.txt"), "/S /D=" + settings.installFolder + "\n");
  // The installer was served as setup.run but is stored as setup.7z, and it is removed once it has
  // run.
  EXPECT_FALSE(fs::exists(dir / "state/setup.7z"));
}

TEST_F(UpdaterTest, AnInstallerChangedAfterItsVerificationIsNotRun) {
  Publish("setup", "3", "setup.run", "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran.txt\"\n");
  PackageUpdater updater(settings);
  EXPECT_EQ(Run(updater, "setup", 0), (std::vector<int>{1, PackageUpdater::kStatusUpdated}));
  // Changes the file between the update and the check. The script's original line would still
  // create ran.txt, so its absence shows that no part of the script was run and that Check
  // verifies the file anew.
  std::ofstream(dir / "state/setup.7z", std::ios::binary | std::ios::app) << "\ntouch /tmp/never\n";
  EXPECT_FALSE(updater.Check("setup"));
  EXPECT_FALSE(fs::exists(dir / "state/ran.txt"));
  EXPECT_FALSE(fs::exists(dir / "state/setup.7z"));
}

// A signature covers what the package is: signed as one package, it is
// refused when offered under another name or as another version, and a
// genuinely signed version older than the installed one is not taken.
TEST_F(UpdaterTest, ASignedPackageOfferedAsAnotherNameOrVersionIsRefused) {
  const std::string archive = MakeArchive(dir / "build.7z", {{"notice/update.txt", "resdata 2\n"}});
  std::vector<std::string> logs;
  PackageUpdater updater(settings, [&](int level, const std::string& line) {
    if (level == 32) logs.push_back(line);
  });
  // A field left empty in signedAs keeps the offered value. The first case is thus signed as
  // resdata 2 and offered as renew 2, the second is signed as resdata 2 and offered as resdata 9.
  struct Case {
    const char* what;
    const char* offeredAs;
    const char* version;
    UpdateManifest signedAs;
  } cases[] = {
      {"the resource package offered as \"renew\"", "renew", "2", {"resdata", "", 0, ""}},
      {"version 2 offered as version 9", "resdata", "9", {"", "2", 0, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both cases share one updater and one log, and each expects exactly one line of its own.
    logs.clear();
    Publish(c.offeredAs, c.version, std::string(c.offeredAs) + ".7z", archive, false, c.signedAs);
    EXPECT_EQ(Run(updater, c.offeredAs, 1), (std::vector<int>{1, PackageUpdater::kStatusRefused}));
    EXPECT_FALSE(fs::exists(dir / "res" / c.offeredAs));
    EXPECT_FALSE(fs::exists(dir / "state" / (std::string(c.offeredAs) + ".xml")));
    EXPECT_TRUE(fs::is_empty(dir / "state")) << "nothing is left of a refused package";
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("refused and deleted"), std::string::npos) << logs[0];
  }

  // Version 10 installed, then version 9 offered, signed as what it is.
  Publish("renew", "10", "renew.7z", MakeArchive(dir / "b10.7z", {{"renew.txt", "renew 10\n"}}));
  EXPECT_EQ(Run(updater, "renew", 2), (std::vector<int>{1, PackageUpdater::kStatusUpdated}));
  Publish("renew", "9", "renew.7z", MakeArchive(dir / "b9.7z", {{"renew.txt", "renew 9\n"}}));
  // Ranges holds one entry per request, so its size serves as a request counter.
  const std::size_t requests = server.Ranges().size();
  // An older version is turned down before the leading 1 is reported, and the files of version 10
  // stay in place.
  EXPECT_EQ(Run(updater, "renew", 2), (std::vector<int>{PackageUpdater::kStatusFailed}));
  EXPECT_EQ(ReadAll(dir / "res/renew/renew.txt"), "renew 10\n");
  EXPECT_EQ(server.Ranges().size(), requests + 1) << "only the version file is fetched";
  // The same for the client: older than the running one.
  Publish("setup", "2.9.0.0", "setup.run", "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran.txt\"\n");
  // By number 2.9 is older than 2.10, although a comparison as text would put it later.
  updater.SetRevision("setup", "2.10.0.0");
  EXPECT_EQ(Run(updater, "setup", 0), (std::vector<int>{PackageUpdater::kStatusFailed}));
  EXPECT_FALSE(fs::exists(dir / "state/setup.7z"));
}

// The version text is written escaped: a quote cannot cut the record.
TEST_F(UpdaterTest, TheRecordedVersionKeepsItsWholeText) {
  // Written unescaped, this text would end the ver attribute after the 3, add an attribute evil
  // and close the element early.
  const std::string version = "3\" evil=\"1\"/><x a=\"&";
  Publish("resdata", version, "resdata.7z", MakeArchive(dir / "build.7z", {{"a.txt", "a"}}));
  PackageUpdater updater(settings);
  EXPECT_EQ(Run(updater, "resdata", 1), (std::vector<int>{1, PackageUpdater::kStatusUpdated}));
  TiXmlDocument doc;
  // Parsing the record again tests what a reader gets, whatever entities were used to write it.
  // The version has by then passed through the served file, the signed manifest and the record.
  doc.Parse(ReadAll(dir / "state/resdata.xml").c_str());
  ASSERT_FALSE(doc.Error());
  ASSERT_NE(doc.RootElement(), nullptr);
  EXPECT_EQ(std::string(doc.RootElement()->Value()), "version");
  ASSERT_NE(doc.RootElement()->Attribute("ver"), nullptr);
  EXPECT_EQ(std::string(doc.RootElement()->Attribute("ver")), version);
  EXPECT_EQ(doc.RootElement()->Attribute("evil"), nullptr);
}

// The parts count as numbers, so 10 is above 9 and 02 equals 2. Missing parts count as 0, which
// makes 2.0.0 equal to 2, and letters after a number still decide between 1.0a and 1.0b.
TEST(PackageVersions, CompareNumberByNumber) {
  EXPECT_LT(PackageUpdater::CompareVersions("2.9", "2.10"), 0);
  EXPECT_GT(PackageUpdater::CompareVersions("10", "9"), 0);
  EXPECT_EQ(PackageUpdater::CompareVersions("2.0.0", "2"), 0);
  EXPECT_EQ(PackageUpdater::CompareVersions("02.1", "2.1"), 0);
  EXPECT_LT(PackageUpdater::CompareVersions("9.9.9.8", "9.9.9.9"), 0);
  EXPECT_GT(PackageUpdater::CompareVersions("1.0b", "1.0a"), 0);
}

TEST(UpdateManifests, TextRoundTripsAndRefusesWhatIsNoManifest) {
  const UpdateManifest m{"renew", "2.1", 42, std::string(64, 'a')};
  const std::string text = ManifestText(m);
  // The exact text is pinned down, line order and final line break included, because a signature
  // covers bytes: any change of layout would invalidate signatures made before it.
  EXPECT_EQ(text, "morvia-update-manifest 1\nname=renew\nversion=2.1\nsize=42\nsha256=" + std::string(64, 'a') + "\n");
  UpdateManifest back;
  ASSERT_TRUE(ParseManifestText(text, &back));
  EXPECT_EQ(back.name, "renew");
  EXPECT_EQ(back.version, "2.1");
  EXPECT_EQ(back.size, 42u);
  // A line break in the version would smuggle in a second name line. ManifestText answers such
  // input with an empty text, as it does for a digest in upper case and for an empty name.
  EXPECT_TRUE(ManifestText({"renew", "1\nname=setup", 1, std::string(64, 'a')}).empty());
  EXPECT_TRUE(ManifestText({"renew", "1", 1, std::string(64, 'A')}).empty());
  EXPECT_TRUE(ManifestText({"", "1", 1, std::string(64, 'a')}).empty());
  // Parsing is strict at both ends: text after the last line is refused, and so is a text without
  // the leading format line.
  EXPECT_FALSE(ParseManifestText(text + "x", &back));
  EXPECT_FALSE(ParseManifestText("name=renew\n", &back));
}

// Nothing of a failed update is left behind: a 404's page is not kept as
// the version file, a verified package that does not unpack goes with its
// signature and record, and a package that trickles in is given up.
TEST_F(UpdaterTest, FailedUpdatesLeaveNothingBehind) {
  // Less than 1000 bytes a second for 1 second counts as stalled, which keeps the trickling case
  // below short.
  settings.stallSeconds = 1;
  settings.stallBytesPerSecond = 1000;
  PackageUpdater updater(settings);
  // Iterating throws if the state folder does not exist, so these checks also need the updater to
  // have created it, even when the update failed early.
  auto stateFiles = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "state")) names.push_back(e.path().filename().string());
    return names;
  };
  // No version file: a 404.
  EXPECT_EQ(Run(updater, "setup", 0), (std::vector<int>{PackageUpdater::kStatusFailed}));
  EXPECT_EQ(stateFiles(), std::vector<std::string>{});
  // A verified package that is no archive.
  Publish("renew", "3", "renew.7z", "signed, but not an archive");
  // Signature and digest are right here, so the update gets as far as unpacking and fails there.
  // That is kStatusFailed, not kStatusRefused.
  EXPECT_EQ(Run(updater, "renew", 2), (std::vector<int>{1, PackageUpdater::kStatusFailed}));
  EXPECT_EQ(stateFiles(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(dir / "res/renew"));
  // A verified package whose file is missing on the server.
  Publish("renew", "4", "renew.7z", "gone");
  // Replaces only the package; its version file and signature from Publish stay valid, so the
  // failure comes from the download.
  server.Set("/update/renew.7z", {"not found here", 404});
  EXPECT_EQ(Run(updater, "renew", 2), (std::vector<int>{1, PackageUpdater::kStatusFailed}));
  EXPECT_EQ(stateFiles(), std::vector<std::string>{});
  // A package that trickles in: given up, not waited for.
  const std::string archive = MakeArchive(dir / "build.7z", {{"a.txt", std::string(2000, 'a')}});
  Publish("renew", "5", "renew.7z", archive);
  TestResource trickle{archive};
  // One byte every 100 ms is about 10 bytes a second, far below the floor of 1000.
  trickle.trickleMs = 100;
  server.Set("/update/renew.7z", trickle);
  EXPECT_EQ(Run(updater, "renew", 2), (std::vector<int>{1, PackageUpdater::kStatusFailed}));
  EXPECT_FALSE(fs::exists(dir / "res/renew"));
}

// A package that comes just fast enough not to stall is still given up at
// the download's overall deadline, its tries together.
TEST_F(UpdaterTest, ASlowPackageIsGivenUpAtTheOverallDeadline) {
  // At 50 bytes a second the transfer stays above the floor of 10, so the stall limit does not end
  // it and only the 2 seconds of fetchSeconds can.
  settings.stallSeconds = 5;
  settings.stallBytesPerSecond = 10;
  settings.fetchSeconds = 2;
  PackageUpdater updater(settings);
  std::string noise(3000, ' ');
  std::uint32_t seed = 12345;
  // Noise hardly compresses, so the archive keeps roughly 3000 bytes and would need about 60
  // seconds. The fixed seed makes every run alike; the multiplication wraps, which is well defined
  // for unsigned values, and the top byte is taken.
  for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  const std::string archive = MakeArchive(dir / "slow.7z", {{"a.bin", noise}});
  Publish("renew", "6", "renew.7z", archive);
  TestResource slow{archive};
  slow.trickleMs = 20;  // 50 bytes a second
  server.Set("/update/renew.7z", slow);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run(updater, "renew", 2), (std::vector<int>{1, PackageUpdater::kStatusFailed}));
  // The bound leaves room above the 2 second deadline but lies far below the 60 seconds of a full
  // transfer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
  EXPECT_FALSE(fs::exists(dir / "res/renew"));
}

TEST_F(UpdaterTest, MalformedVersionFilesAndUnsafeArchivesFail) {
  PackageUpdater updater(settings);
  // A well-formed size and digest, so that the entry with ../x can fail only because of its file
  // name.
  const std::string digest = " size=\"1\" sha256=\"" + std::string(64, 'a') + "\"";
  for (const std::string& text :
       {std::string("not xml"), std::string("<version ver=\"1\"/>"), "<version ver=\"1\" file=\"../x\"" + digest + "/>",
        std::string("<version ver=\"1\" file=\"r.7z\"/>"),
        std::string("<version ver=\"1\" file=\"r.7z\" size=\"-1\" sha256=\"a\"/>"), std::string("<other/>")}) {
    SCOPED_TRACE(text);
    server.Set("/update/resdata.xml", {text});
    // None of these texts gets as far as the leading 1: they fail before any package is requested.
    EXPECT_EQ(Run(updater, "resdata", 1), (std::vector<int>{PackageUpdater::kStatusFailed}));
  }
  std::string why;
  // From the out folder this entry would land in dir itself, which is where the check below looks
  // for it.
  MakeArchive(dir / "evil.tar", {{"../evil.txt", "x"}}, false);
  EXPECT_FALSE(PackageUpdater::Unpack((dir / "evil.tar").string(), (dir / "out").string(), &why));
  EXPECT_FALSE(fs::exists(dir / "evil.txt"));
  MakeArchive(dir / "abs.tar", {{"/tmp/morvia-abs-evil", "x"}}, false);
  EXPECT_FALSE(PackageUpdater::Unpack((dir / "abs.tar").string(), (dir / "out").string(), &why));
  // A small archive that unpacks past the bounds: bytes, entries, depth.
  const PackageUpdater::UnpackLimits small{1u << 20, 20, 4};
  MakeArchive(dir / "bomb.7z", {{"big.bin", std::string(3u << 20, '\0')}});
  // Makes sure the archive itself is small, so that the refusal must come from counting the 3 MiB
  // it unpacks to against the limit of 1 MiB.
  EXPECT_LT(fs::file_size(dir / "bomb.7z"), 64u * 1024);
  EXPECT_FALSE(PackageUpdater::Unpack((dir / "bomb.7z").string(), (dir / "bomb").string(), &why, small));
  EXPECT_NE(why.find("more than"), std::string::npos) << why;
  EXPECT_FALSE(fs::exists(dir / "bomb/big.bin"));
  std::vector<std::pair<std::string, std::string>> many;
  // 30 entries against a limit of 20, each tiny, so the byte limit plays no part.
  for (int i = 0; i < 30; ++i) many.push_back({"f" + std::to_string(i) + ".txt", "x"});
  MakeArchive(dir / "many.7z", many);
  EXPECT_FALSE(PackageUpdater::Unpack((dir / "many.7z").string(), (dir / "many").string(), &why, small));
  // Five folders and a file, beyond the depth of 4 whether or not the file name is counted.
  MakeArchive(dir / "deep.7z", {{"a/b/c/d/e/f.txt", "x"}});
  EXPECT_FALSE(PackageUpdater::Unpack((dir / "deep.7z").string(), (dir / "deep").string(), &why, small));
  // The counterpart under the same limits: an ordinary archive passes, so the refusals above are
  // not caused by the limits being unusable.
  MakeArchive(dir / "fair.7z", {{"a/b.txt", "fair"}});
  EXPECT_TRUE(PackageUpdater::Unpack((dir / "fair.7z").string(), (dir / "fair").string(), &why, small)) << why;
  std::ofstream(dir / "junk.7z") << "not an archive";
  EXPECT_FALSE(PackageUpdater::Unpack((dir / "junk.7z").string(), (dir / "out").string(), &why));
  EXPECT_EQ(PackageUpdater::VersionUrl("http://h/u/setup.xml", "resdata"), "http://h/u/resdata.xml");
  // Without a slash there is no last part to replace, and the URL comes back unchanged.
  EXPECT_EQ(PackageUpdater::VersionUrl("nohost", "resdata"), "nohost");
}
