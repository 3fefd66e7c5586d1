// Signatures of downloaded programs and packages. A package runs, or is
// unpacked into the installation, only when its detached signature (64 bytes
// of Ed25519 over the file's SHA-256 digest) verifies with the public key
// shipped in the installation. A digest published beside the file by the
// same server proves nothing: whoever can change the file can change that
// too; the private key never leaves the machine that makes the packages.
#pragma once

#include <string>

// The public key of the installation: "update_key.pem" in the folder of the
// program (the installation folder).
std::string InstalledPublicKeyPath();

// True when signaturePath holds a valid signature of file by the key in
// publicKeyPath (PEM). On false, why says what failed (missing key, missing
// or short signature, mismatch).
bool VerifyPackageSignature(const std::string& file, const std::string& signaturePath, const std::string& publicKeyPath,
                            std::string* why = nullptr);

// The package maker's half (build time and tests).
bool GenerateSigningKeys(const std::string& privateKeyPath, const std::string& publicKeyPath,
                         std::string* why = nullptr);
bool SignPackage(const std::string& file, const std::string& privateKeyPath, const std::string& signaturePath,
                 std::string* why = nullptr);
