# Copies the manual page IN to OUT with a break point (\:) after each Chinese punctuation mark.
# groff breaks lines at blanks only, and Chinese has none between words: without these a paragraph
# runs on as one line. Run as cmake -DIN=... -DOUT=... -P breakable.cmake.
file(READ ${IN} text)
foreach(mark "，" "。" "、" "：" "；" "）" "？" "！")
    string(REPLACE "${mark}" "${mark}\\:" text "${text}")
endforeach()
file(WRITE ${OUT} "${text}")
