#include "voteservice/auth/base64url.h"
#include "voteservice/auth/ecp256key.h"
#include "voteservice/auth/keyset.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace quorix::service {
namespace {

using nlohmann::json;

// The P-256 key of RFC 7515 A.3; its RFC 7638 thumbprint worked out with Python's hashlib.
const char kX[] = "f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEU";
const char kY[] = "x_FEzRu9m36HLN_tue659LNpXW6pCyStikYjKIWI5a0";
const char kThumbprint[] = "oKIywvGUpTVTyxMQ3bwIIeQUudfr_CkLMjCE19ECD-U";

std::string writeFile(const std::string& name, const std::string& contents)
{
    const std::string path = ::testing::TempDir() + "/keyset-" + name;
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

json ecKey(const std::string& kid)
{
    return {{"kty", "EC"}, {"crv", "P-256"}, {"x", kX}, {"y", kY}, {"kid", kid}};
}

json withMember(json key, const std::string& name, json value)
{
    key[name] = std::move(value);
    return key;
}

json octKey(const std::string& kid, const std::string& secret)
{
    return {{"kty", "oct"}, {"k", base64UrlEncode(secret)}, {"kid", kid}};
}

std::string keys(const std::vector<json>& list)
{
    json set = json::object();
    set["keys"] = list;
    return set.dump();
}

TEST(KeySetTest, LoadsTheNamedFilesOrSaysWhatIsWrong)
{
    const std::string secret = writeFile("secret", "0123456789abcdef\n");
    std::string otherY = kY;
    otherY[0] = otherY[0] == 'x' ? 'y' : 'x';
    const struct
    {
        const char* name;
        bool withSecret;
        std::string jwks;     // empty: no --keys
        std::string expected; // loaded: the kids joined by spaces; refused: part of the message
    } rows[] = {
        {"secret only", true, "", "secret"},
        {"secret and keys", true, keys({ecKey("k1"), octKey("o1", "sixteen bytes ok")}), "secret k1 o1"},
        {"keys only", false, keys({ecKey("k1")}), "k1"},
        {"alg and use as they should be", false,
         keys({withMember(withMember(ecKey("k1"), "alg", "ES256"), "use", "sig"),
               withMember(octKey("o1", "sixteen bytes ok"), "alg", "HS256")}),
         "k1 o1"},
        {"neither file", false, "", "no key file named"},
        {"not JSON", false, "{\"keys\":", "is not a JWK Set"},
        {"an array", false, "[]", "is not a JWK Set"},
        {"keys not an array", false, R"({"keys":{}})", "is not a JWK Set"},
        {"no keys", false, keys({}), "holds no keys"},
        {"a key not an object", false, keys({"k1"}), "key 1 is not a JSON object"},
        {"no kid", true, keys({ecKey("k1"), ecKey("")}), "key 2 has no kid"},
        {"two keys with one kid", false, keys({ecKey("k1"), octKey("k1", "sixteen bytes ok")}),
         "has two keys with kid k1"},
        {"RSA", false, keys({withMember(ecKey("r1"), "kty", "RSA")}), "key 1 (r1) has a kty other than EC"},
        {"P-384", false, keys({withMember(ecKey("k1"), "crv", "P-384")}), "curve other than P-256"},
        {"a point off the curve", false, keys({withMember(ecKey("k1"), "y", otherY)}),
         "no x and y of a P-256 point"},
        {"x too short", false, keys({withMember(ecKey("k1"), "x", std::string(kX).substr(4))}),
         "no x and y of a P-256 point"},
        {"x not base64url", false,
         keys({withMember(ecKey("k1"), "x", "f83OJ3D2+F1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEU")}),
         "no x and y of a P-256 point"},
        {"EC key marked RS256", false, keys({withMember(ecKey("k1"), "alg", "RS256")}),
         "has an alg other than ES256"},
        {"oct key marked ES256", false, keys({withMember(octKey("o1", "sixteen bytes ok"), "alg", "ES256")}),
         "has an alg other than HS256"},
        {"oct key too short", false, keys({octKey("o1", "fifteen bytes!!")}),
         "has no k of at least 16 bytes"},
        {"an EC key with its private part", false,
         keys({withMember(ecKey("k1"), "d", "jpsQnnGQmL-YBIffH1136cspYG6-0iY7X1fCE9-E9LI")}),
         "key 1 (k1) holds a private key (d)"},
        {"a key for encryption", false, keys({withMember(ecKey("k1"), "use", "enc")}),
         "is not for signatures"},
    };
    for (const auto& row : rows) {
        const std::string jwks = row.jwks.empty() ? std::string() : writeFile("keys.json", row.jwks);
        std::shared_ptr<const KeySet> set;
        std::string error;
        const bool loaded = KeySet::load(row.withSecret ? secret : std::string(), jwks, set, error);
        if (!loaded) {
            EXPECT_NE(error.find(row.expected), std::string::npos) << row.name << ": " << error;
            if (!jwks.empty()) {
                EXPECT_NE(error.find(jwks), std::string::npos) << "names the file: " << error;
            }
            continue;
        }
        std::string kids;
        for (const std::string& kid : set->keyIds())
            kids += (kids.empty() ? "" : " ") + kid;
        EXPECT_EQ(kids, row.expected) << row.name;
    }
}

TEST(KeySetTest, KeysOfTheSetCarryTheirAlgorithmAndAFingerprintOfTheirMaterial)
{
    std::shared_ptr<const KeySet> set, changed;
    std::string error;
    ASSERT_TRUE(KeySet::load("", writeFile("a.json", keys({ecKey("k1"), octKey("o1", "sixteen bytes ok")})),
                             set, error))
        << error;
    ASSERT_TRUE(KeySet::load("", writeFile("b.json", keys({ecKey("k1"), octKey("o1", "sixteen bytes ko")})),
                             changed, error))
        << error;
    EXPECT_EQ(set->find("k1")->algorithm, "ES256");
    EXPECT_EQ(set->find("k1")->material.rfind("-----BEGIN PUBLIC KEY-----", 0), 0u);
    EXPECT_EQ(set->find("o1")->algorithm, "HS256");
    EXPECT_EQ(set->find("o1")->material, "sixteen bytes ok");
    EXPECT_EQ(set->find(""), nullptr) << "no secret file, so no key for tokens without kid";
    EXPECT_EQ(set->find("k1")->fingerprint, changed->find("k1")->fingerprint);
    EXPECT_NE(set->find("o1")->fingerprint, changed->find("o1")->fingerprint);
}

TEST(KeySetTest, AnUnreadableOrEndlessKeySetIsRefused)
{
    std::shared_ptr<const KeySet> set;
    std::string error;
    EXPECT_FALSE(KeySet::load("", "/nonexistent/keys.json", set, error));
    EXPECT_EQ(error, "cannot read the key set /nonexistent/keys.json: No such file or directory");
    EXPECT_FALSE(KeySet::load("", "/dev/zero", set, error));
    EXPECT_EQ(error, "the key set /dev/zero is longer than 1048576 bytes");
}

TEST(KeySetTest, AP256KeyRoundTripsThroughJwkAndPemWithItsRfc7638Thumbprint)
{
    const auto x = base64UrlDecode(kX), y = base64UrlDecode(kY);
    ASSERT_TRUE(x && y);
    const auto key = EcP256Key::fromCoordinates(*x, *y);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->thumbprint(), kThumbprint);
    EXPECT_EQ(key->publicJwk("k")["x"], kX);
    EXPECT_EQ(key->privatePem(), "") << "a public key has no private PEM";

    const auto generated = EcP256Key::generate();
    ASSERT_TRUE(generated);
    const auto reread = EcP256Key::fromPrivatePem(generated->privatePem());
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->thumbprint(), generated->thumbprint());
    EXPECT_EQ(reread->publicPem(), generated->publicPem());
    EXPECT_FALSE(EcP256Key::fromPrivatePem(generated->publicPem())) << "a public key is no private key";
    EXPECT_FALSE(EcP256Key::fromPrivatePem("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"));
}

} // namespace
} // namespace quorix::service
