#!/bin/sh
# No #include climbs out of its folder with "../": each layer sees only its
# own include root and those of the layers it links (the build's fence),
# and a relative path would reach around that fence. Prints each offender.
#   check_includes.sh SOURCE_DIR
cd "$1" || exit 2
found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"][^">]*\.\./' \
        --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.in' \
        app bench cli components cutting dialogs forms platform tests tools 2>/dev/null)
if [ -n "$found" ]; then
    echo "Includes that climb out of their layer with ../ (include from the layer root instead):"
    echo "$found"
    exit 1
fi
echo "no include climbs out of its layer"
