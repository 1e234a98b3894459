import ctypes

libc = ctypes.CDLL("libc.so.6")
abs_ = libc.abs
abs_.argtypes = [ctypes.c_int]
abs_.restype = ctypes.c_int
s = 0
for i in range(1, 1000001):
    s = s + abs_(0 - i)
print(s)


class Tm(ctypes.Structure):
    _fields_ = [("sec", ctypes.c_int), ("min", ctypes.c_int), ("hour", ctypes.c_int),
                ("mday", ctypes.c_int), ("mon", ctypes.c_int), ("year", ctypes.c_int),
                ("wday", ctypes.c_int), ("yday", ctypes.c_int), ("isdst", ctypes.c_int),
                ("gmtoff", ctypes.c_long), ("zone", ctypes.c_char_p)]


timegm = libc.timegm
timegm.argtypes = [ctypes.POINTER(Tm)]
timegm.restype = ctypes.c_int
tm = Tm(0, 0, 0, 1, 0, 100)
t = 0
for i in range(1, 100001):
    tm.sec = i
    t = t + timegm(ctypes.byref(tm))
print(t)
