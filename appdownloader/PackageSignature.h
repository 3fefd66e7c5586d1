// Signatures of downloaded programs and packages. A package runs, or is
// unpacked into the installation, only when its detached signature (64 bytes
// of Ed25519 over its manifest: name, version, size and SHA-256 digest)
// verifies with the public key shipped in the installation and the file is
// the one the manifest describes. A digest published beside the file by the
// same server proves nothing: whoever can change the file can change that
// too; the private key never leaves the machine that makes the packages.
#pragma once

#include <cstdint>
#include <string>

// The public key of the installation: "update_key.pem" in the folder of the
// program (the installation folder).
std::string InstalledPublicKeyPath();

// What the signature of a package (an update package, the game browser's
// setup program, a game's setup package) covers: not the file's bytes
// alone but what the package is, so that a signed package can be offered
// neither under another name nor as another version. The text signed is
// "morvia-update-manifest 1\nname=NAME\nversion=VERSION\nsize=SIZE\n
// sha256=DIGEST\n" (the size in bytes, the digest in lowercase hex).
struct UpdateManifest {
  std::string name;
  std::string version;
  std::uint64_t size = 0;
  std::string sha256;
};
// The manifest's text; empty when a field is unusable (an empty name or
// version, a control character in either, a digest that is not 64 lowercase
// hex digits).
std::string ManifestText(const UpdateManifest& manifest);
// The manifest of a text made by ManifestText; false when it is not one.
bool ParseManifestText(const std::string& text, UpdateManifest* manifest);
// The size and SHA-256 (lowercase hex) of a file.
bool DescribeFile(const std::string& file, std::uint64_t* size, std::string* sha256);
// True when signaturePath holds a valid signature of the manifest's text by
// the key in publicKeyPath (PEM). On false, why says what failed (missing
// key, missing or short signature, mismatch).
bool VerifyManifest(const UpdateManifest& manifest, const std::string& signaturePath, const std::string& publicKeyPath,
                    std::string* why = nullptr);
// True when the file has the manifest's size and digest.
bool FileMatchesManifest(const UpdateManifest& manifest, const std::string& file, std::string* why = nullptr);

// The package maker's half (build time and tests).
bool GenerateSigningKeys(const std::string& privateKeyPath, const std::string& publicKeyPath,
                         std::string* why = nullptr);
bool SignManifest(const UpdateManifest& manifest, const std::string& privateKeyPath, const std::string& signaturePath,
                  std::string* why = nullptr);
