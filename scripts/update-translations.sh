#!/usr/bin/env bash
# Refreshes the .ts sources from the code (new texts appear unfinished; translate them, e.g. in
# Qt Linguist, before committing). The build turns them into .qm files.
set -euo pipefail
cd "$(dirname "$0")/.."
lupdate -I . -no-obsolete -locations none -target-language ru_RU kvaro -ts translations/kvaro_ru.ts
lupdate -I . -no-obsolete -locations none -target-language ru_RU \
    widgets/QtTranslationSwitch.cpp widgets/QtTranslationSwitch.h \
    -ts translations/qttranslationswitch_ru.ts
