# The oldest Qt the code builds with: Qt::SplitBehavior (Qt::KeepEmptyParts,
# Qt::SkipEmptyParts) and QSet's iterator-range constructor came with 5.14.
# Included by the project and by its separate projects fuzz/ and
# tests/planted_race/.
set(ZUD_QT_MIN_VERSION 5.14)
