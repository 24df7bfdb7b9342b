"""The main job: a short demonstration of vorkal at work."""


def main() -> int:
    import vorkal

    print(f"vorkal {vorkal.__version__}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
