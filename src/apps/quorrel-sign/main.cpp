// Signs releases, so that a copy of the game installs only what its makers
// published, whoever holds the release host:
//
//   quorrel-sign keygen SECRET_FILE
//       makes a key pair: the secret half into SECRET_FILE (readable by its
//       owner alone; keep it out of any repository), the public half printed,
//       for the game's build setting QUORREL_RELEASE_PUBLIC_KEY.
//   quorrel-sign manifest ARCHIVE --key SECRET_FILE --version VERSION [--days N]
//       writes ARCHIVE.manifest (the version, an expiry date N days from
//       today, default 365, and each file's path, size and SHA-256, read from
//       the archive itself) and ARCHIVE.manifest.sig, its Ed25519 signature.
//       Both are published as assets of the release beside the archive.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "update/file_digest.h"
#include "update/member_paths.h"
#include "update/release_manifest.h"
#include "update/version.h"
#include "update/zip_archive.h"

namespace fs = std::filesystem;
using namespace quorrel;

namespace {

int usage() {
    std::cerr << "usage: quorrel-sign keygen SECRET_FILE\n"
                 "       quorrel-sign manifest ARCHIVE --key SECRET_FILE --version VERSION [--days N]\n";
    return 2;
}

void write_whole(const fs::path& path, const std::string& bytes) {
    const fs::path part = path.string() + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << bytes;
        out.close();
        if (!out) throw std::runtime_error("could not write " + part.string());
    }
    fs::rename(part, path);
}

int keygen(const fs::path& secret_file) {
    if (fs::exists(secret_file)) {
        std::cerr << "quorrel-sign: " << secret_file << " exists; a key is never overwritten\n";
        return 1;
    }
    const auto [secret, public_key] = release_keygen();
    // Made readable by its owner alone before the secret goes in.
    std::ofstream(secret_file, std::ios::binary).close();
    fs::permissions(secret_file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    std::ofstream out(secret_file, std::ios::binary | std::ios::trunc);
    out << secret << '\n';
    out.close();
    if (!out) {
        std::cerr << "quorrel-sign: could not write " << secret_file << "\n";
        return 1;
    }
    std::cout << public_key << '\n';
    return 0;
}

int manifest(const fs::path& archive, const fs::path& key_file, const std::string& version, int days) {
    if (version::tag(version).empty()) {
        std::cerr << "quorrel-sign: \"" << version
                  << "\" is not a version (YYYY-MM-DD or YYYY-MM-DD number N)\n";
        return 1;
    }
    std::ifstream key_in(key_file, std::ios::binary);
    std::stringstream key;
    key << key_in.rdbuf();
    if (!key_in) {
        std::cerr << "quorrel-sign: could not read the key " << key_file << "\n";
        return 1;
    }
    // What the updater will see: the members of the archive, its top folder stripped.
    const ZipArchive zip = open_zip_file(archive, 1 << 20);
    std::vector<std::string> names;
    for (const auto& [name, entry] : zip.entries()) names.push_back(name);
    const std::string prefix = common_prefix(names);
    ReleaseManifest m;
    m.version = version;
    m.expires = utc_date_after(days);
    for (const Entry& entry : zip.files()) {
        const std::string path = entry.name.substr(prefix.size());
        if (path.empty() || !may_write(path)) continue;
        Sha256Stream hash;
        zip.read_into(entry, hash);
        m.files[path] = {entry.size, hash.hex()};
    }
    const std::string text = manifest_text(m);
    const std::string signature = sign_manifest(text, key.str());
    write_whole(archive.string() + std::string(MANIFEST_SUFFIX), text);
    write_whole(archive.string() + std::string(SIGNATURE_SUFFIX), signature + "\n");
    std::cout << "quorrel-sign: signed " << m.files.size() << " files of " << version << ", valid until "
              << m.expires << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 2 && args[0] == "keygen") return keygen(args[1]);
        if (args.size() >= 2 && args[0] == "manifest") {
            std::string key, version;
            int days = 365;
            for (std::size_t i = 2; i + 1 < args.size(); i += 2) {
                if (args[i] == "--key")
                    key = args[i + 1];
                else if (args[i] == "--version")
                    version = args[i + 1];
                else if (args[i] == "--days")
                    days = std::stoi(args[i + 1]);
                else
                    return usage();
            }
            if (args.size() % 2 != 0 || key.empty() || version.empty()) return usage();
            return manifest(args[1], key, version, days);
        }
    } catch (const std::exception& e) {
        std::cerr << "quorrel-sign: " << e.what() << "\n";
        return 1;
    }
    return usage();
}
