// The SHA-1 that follows a file as it is stored: the same digest as a whole read, from any order of
// advances, and none when the file cannot be read, so the caller reads it whole.
#include <gtest/gtest.h>
#include <gcrypt.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "common/hash.h"
#include "download/digest_follower.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

using testing_support::TempDir;

// The expected digest, taken over the whole content in one call and independent of the follower.
// The buffer holds the 20 bytes of a SHA-1.
std::string sha1Of(const std::string& bytes) {
  hash::ensureGcrypt();
  unsigned char digest[20];
  gcry_md_hash_buffer(GCRY_MD_SHA1, digest, bytes.data(), bytes.size());
  return hash::toHex(digest, sizeof digest);
}

std::string randomBytes(std::size_t size) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(random());
  return out;
}

TEST(DigestFollower, FollowsTheStoredFrontToTheSameDigestAsAWholeRead) {
  // The odd 123 bytes leave a tail that fills no whole block.
  const std::string content = randomBytes(3 * 1048576 + 123);
  const struct {
    const char* name;
    std::vector<std::int64_t> fronts;  // advances while the file is written up to each
  } cases[] = {
      {"no advance before the end", {}},
      {"in small steps", {1, 4096, 4097, 1048576, 2 * 1048576, 3 * 1048576}},
      {"a front that goes back is ignored", {2 * 1048576, 1048576, 3 * 1048576}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir.path() / "pkg.7z.tmp";
    // The file must exist, though empty, before the follower opens it.
    std::ofstream(path, std::ios::binary) << "";
    DigestFollower follower;
    follower.open(path.string());
    std::int64_t written = 0;
    for (const auto front : c.fronts) {
      // A front behind what is written adds nothing to the file but is still passed to advance.
      // With 2, 1 and 3 MiB, the last step appends only the third MiB.
      if (front > written) {
        // The temporary stream closes with the statement, so the bytes up to `front` can be read
        // when advance is called.
        std::ofstream(path, std::ios::binary | std::ios::app)
            << content.substr(static_cast<size_t>(written), static_cast<size_t>(front - written));
        written = front;
      }
      follower.advance(front);
    }
    // With no fronts this writes the whole content, leaving all the hashing to finish. The extra
    // text lies past the size given there and must not enter the digest.
    std::ofstream(path, std::ios::binary | std::ios::app) << content.substr(static_cast<size_t>(written))
                                                           << "header and tags beyond the size";
    EXPECT_EQ(follower.finish(static_cast<std::int64_t>(content.size())), sha1Of(content));
  }
}

TEST(DigestFollower, AFileThatCannotBeReadGivesNoDigest) {
  TempDir dir;
  {
    DigestFollower never;
    never.open((dir.path() / "missing.tmp").string());
    EXPECT_EQ(never.finish(10), std::nullopt) << "could not open";
  }
  {
    DigestFollower unopened;
    // Without open there is no digest at all, rather than the digest of empty input.
    EXPECT_EQ(unopened.finish(10), std::nullopt);
  }
  {
    const auto path = dir.path() / "short.tmp";
    std::ofstream(path, std::ios::binary) << "only nine";
    DigestFollower shortFile;
    shortFile.open(path.string());
    EXPECT_EQ(shortFile.finish(1000), std::nullopt) << "fewer bytes than the size";
  }
}

}  // namespace
}  // namespace launcher
