# Inside a function, where CPython can grow the string in place.
def main():
    s = ""
    i = 0
    while i < 200000:
        s = s + "ab"
        i = i + 1
    print(len(s))
main()
