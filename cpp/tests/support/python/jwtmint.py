"""Signs JSON Web Tokens with Python's jwt (PyJWT), an implementation independent of the service's.

Reads one JSON request per line on standard input, writes one token per line on standard output:
  {"alg": "HS256", "key": "the secret", "headers": {...}, "claims": {...}}
  {"alg": "ES256", "key": "-----BEGIN PRIVATE KEY-----...", "headers": {"kid": "k1"}, "claims": {...}}
  {"alg": "none", "claims": {...}}
With "verify" instead of "claims" it checks a token's signature and writes its claims as JSON (or "refused: why"):
  {"alg": "ES256", "key": "-----BEGIN PUBLIC KEY-----...", "verify": "eyJ..."}
Needs Debian's python3-jwt and python3-cryptography (ES256).
"""

import json
import sys

import jwt


def answer(request):
    alg = request["alg"]
    key = request.get("key")
    if "verify" in request:
        try:
            # Only the signature: the tests' clock is not the machine's.
            options = {"verify_exp": False, "verify_iat": False, "verify_nbf": False}
            claims = jwt.decode(request["verify"], key, algorithms=[alg], options=options)
        except jwt.PyJWTError as error:
            return "refused: " + str(error)
        return json.dumps(claims, sort_keys=True)
    return jwt.encode(request["claims"], key, algorithm=alg, headers=request.get("headers"))


def main():
    for line in sys.stdin:
        if line.strip():
            print(answer(json.loads(line)), flush=True)


if __name__ == "__main__":
    main()
