class Counter:
    def __init__(self):
        self.count = 0
    def inc(self, by):
        self.count = self.count + by
c = Counter()
i = 0
while i < 1000000:
    c.inc(1)
    i = i + 1
print(c.count)
