"""Checks a JSON document against one definition of a schema file.

Usage: validate.py SCHEMA DEFINITION DOCUMENT. Exit 0 when the document is valid, 1 with
the first errors on standard error when it is not, 77 when python3-jsonschema is missing.
"""
import json
import sys

try:
    import jsonschema
except ImportError:
    sys.exit(77)


def main():
    schema_path, definition, document_path = sys.argv[1:4]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    with open(document_path, encoding="utf-8") as f:
        document = json.load(f)
    root = {"$schema": schema["$schema"], "$ref": "#/$defs/" + definition, "$defs": schema["$defs"]}
    validator_class = jsonschema.validators.validator_for(root)
    validator_class.check_schema(root)
    errors = sorted(validator_class(root).iter_errors(document), key=lambda e: list(e.absolute_path))
    for error in errors[:5]:
        path = "/".join(str(p) for p in error.absolute_path)
        print("%s: %s" % (path or "(root)", error.message[:300]), file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
