# The rows of bench/RESULTS.md's table from bench/run's samples: tab-separated lines of figure,
# case, unit, run, then the values of Vantiro, mpv, VLC and the floor (empty where there is none).
# With -v before=FILE, the samples of an earlier run in that file give the column "before".
function sort(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
}
function median(a, n) { sort(a, n); return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
function fmt(x) { return x >= 100 ? sprintf("%.0f", x) : x >= 10 ? sprintf("%.1f", x) : x >= 0.1 ? sprintf("%.2f", x) : sprintf("%.4f", x) }
function cell(a, n) { if (!n) return "—"; m = median(a, n); return fmt(m) " (" fmt(a[1]) "–" fmt(a[n]) ")" }
function ratio(a, n) { if (!n) return "—"; m = median(a, n); return sprintf("%.2f (%.2f–%.2f)", m, a[1], a[n]) }
function total(a, n,   i, s) { if (!n) return "—"; for (i = 1; i <= n; i++) s += a[i]; return s }
# The values of one column of one row into `out`; returns how many.
function values(key, c, out,   i) { delete out; for (i = 1; i <= count[key, c]; i++) out[i] = value[key, c, i]; return count[key, c] + 0 }
function ratios(key, c, out,   i) { delete out; for (i = 1; i <= rcount[key, c]; i++) out[i] = rvalue[key, c, i]; return rcount[key, c] + 0 }
function verdict(ok) { return ok ? "met" : "missed" }
before != "" && FILENAME == before {
    key = $1 FS $2 FS $3
    if ($5 != "" && $5 >= 0) { bcount[key]++; bvalue[key, bcount[key]] = $5 }
    next
}
{
    key = $1 FS $2 FS $3
    if (!(key in seen)) { seen[key] = 1; order[++keys] = key }
    for (c = 5; c <= 8; c++)
        if ($c != "" && $c >= 0) { count[key, c]++; value[key, c, count[key, c]] = $c }
    for (c = 6; c <= 7; c++)
        if ($5 != "" && $5 >= 0 && $c != "" && $c > 0) { rcount[key, c]++; rvalue[key, c, rcount[key, c]] = $5 / $c }
}
END {
    for (k = 1; k <= keys; k++) {
        key = order[k]; split(key, f, FS)
        landing = f[1] == "landing"
        n = values(key, 5, a); o = landing ? total(a, n) : cell(a, n); om = n ? median(a, n) : -1; osum = total(a, n)
        omax = n ? a[n] : -1
        delete a; for (i = 1; i <= bcount[key]; i++) a[i] = bvalue[key, i]
        b = landing ? total(a, bcount[key] + 0) : cell(a, bcount[key] + 0); bm = bcount[key] ? median(a, bcount[key]) : -1
        n = values(key, 6, a); p = landing ? total(a, n) : cell(a, n)
        n = values(key, 7, a); v = cell(a, n)
        n = values(key, 8, a); fl = cell(a, n)
        n = ratios(key, 6, a); rp = landing ? "" : ratio(a, n); rpm = n ? median(a, n) : -1
        n = ratios(key, 7, a); rv = landing ? "" : ratio(a, n); rvm = n ? median(a, n) : -1
        goal = ""
        if (f[1] == "open") goal = "≤ 0.5 × mpv: " verdict(rpm >= 0 && rpm <= 0.5)
        if (f[1] == "seek" && f[2] ~ /defaults/ && f[2] ~ /^SD/) goal = "≤ 2.0 × mpv: " verdict(rpm >= 0 && rpm <= 2.0)
        if (f[1] == "seek" && f[2] ~ /defaults/ && f[2] ~ /1080i/)
            goal = "≤ 0.9 × before: " (bm > 0 ? verdict(om >= 0 && om <= 0.9 * bm) : "no baseline")
        if (f[1] == "seek" && f[2] ~ /options/) goal = "for comparison: the same seek options on both sides"
        if (landing) goal = "every seek within one frame: " verdict(osum == 0)
        if (f[1] == "play" && f[2] ~ /process \+ X server/) {
            limit = f[2] ~ /1080i/ ? 0.65 : 0.5
            goal = "≤ " limit " × mpv: " verdict(rpm >= 0 && rpm <= limit)
            goal = goal "; ≤ 1.0 × VLC: " (rvm >= 0 ? verdict(rvm <= 1.0) : "no VLC")
        }
        if (f[1] == "memory") goal = "≤ 1.0 × mpv: " verdict(rpm >= 0 && rpm <= 1.0)
        if (f[1] == "start") goal = "≤ 0.8 × mpv: " verdict(rpm >= 0 && rpm <= 0.8)
        if (f[1] == "blocked") goal = "under 100 ms in every run: " verdict(omax >= 0 && omax < 100)
        if (f[1] == "idle") goal = "≤ 0.1 % of a core: " verdict(om >= 0 && om <= 0.1)
        printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", f[1], f[2], f[3], o, b, p, v, fl, rp, rv, goal
    }
}
