"""Reads the WMS capabilities of a service with Debian's python3-owslib and prints, per
version, what a client sees of each named layer, one JSON document a line."""
import json
import sys

from owslib.wms import WebMapService


def layers(url, version):
    wms = WebMapService(url, version=version)
    out = {"version": version, "title": wms.identification.title, "layers": {}}
    for name, layer in wms.contents.items():
        out["layers"][name] = {
            "title": layer.title,
            "crs": sorted(layer.crsOptions),
            "bbox": list(layer.boundingBoxWGS84 or []),
            "styles": {style: info.get("legend", "") for style, info in layer.styles.items()},
            "time": layer.timepositions or [],
            "parent": layer.parent.title if layer.parent else "",
        }
    return out


if __name__ == "__main__":
    for version in sys.argv[2:]:
        print(json.dumps(layers(sys.argv[1], version), sort_keys=True))
